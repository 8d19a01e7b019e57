// A hostile second account's helper for the backup tests, run under that
// account (setpriv): it watches a file with inotify and, at the COUNT-th time
// a writer closes it, acts on it at once.
//
//   backup_watcher PATH COUNT rewrite SOURCE MARK
//     first makes PATH its own empty file; then rewrites it with SOURCE's bytes
//   backup_watcher PATH COUNT replace SOURCE MARK
//     writes SOURCE's bytes to a new file of its own, PATH.new, and renames
//     that over PATH (in a directory it may write)
//
// It prints "ready" once it watches and "done" once it acted, then creates MARK
// and exits; it gives up after 30 seconds. Exit code 0 when it acted.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ReadAll(const char* path) {
  std::string bytes;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

bool Say(const char* text) {
  return write(STDOUT_FILENO, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: backup_watcher PATH COUNT rewrite|replace SOURCE MARK\n");
    return 2;
  }
  const char* path = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string action = argv[3];
  const char* source = argv[4];
  const char* mark = argv[5];
  const std::string bytes = ReadAll(source);

  if (action == "rewrite") {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return perror("create"), 3;
    close(fd);
  }
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, path, IN_CLOSE_WRITE) < 0) return perror("watch"), 3;
  if (!Say("ready\n")) return 3;

  int closes = 0;
  while (closes < count) {
    pollfd waiting{watch, POLLIN, 0};
    if (poll(&waiting, 1, 30000) <= 0) return 4;
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    if (n <= 0) return 4;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_CLOSE_WRITE) != 0) ++closes;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }

  if (action == "rewrite") {
    const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return perror("rewrite"), 5;
    close(fd);
  } else {
    const std::string fresh = std::string(path) + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return perror("replace"), 5;
    close(fd);
    if (rename(fresh.c_str(), path) != 0) return perror("replace"), 5;
  }
  const int marked = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (marked >= 0) close(marked);
  return Say("done\n") ? 0 : 5;
}
