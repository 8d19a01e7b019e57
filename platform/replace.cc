// command.com's copy on POSIX: links followed by lstat and readlink, the
// replacement through mkostemp, fsync and rename.
#include "platform/replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/names.h"

namespace {

constexpr int MaxLinkHops = 40;               // as the kernel allows before ELOOP
constexpr size_t MaxTemporaryBaseSize = 200;  // keeps the temporary's name under NAME_MAX

CopyOutcome Succeeded() { return {}; }
CopyOutcome SourceFailure(int error) { return {error, true}; }
CopyOutcome DestinationFailure(int error) { return {error, false}; }

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Copies everything from `from` to `to`, through a buffer of the program's
// own: once the temporary file exists nothing may take memory, or a failure
// to get it could leave the temporary behind.
CopyOutcome Pump(int from, int to) {
  static char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SourceFailure(errno);
    if (got == 0) return Succeeded();
    const int error = WriteAll(to, std::string_view(buffer, static_cast<size_t>(got)));
    if (error != 0) return DestinationFailure(error);
  }
}

// The temporary file is unlinked on every failure, so the target stays as it was.
CopyOutcome FailReplacing(int out, const std::string& temporary, CopyOutcome outcome) {
  if (out >= 0) close(out);
  unlink(temporary.c_str());
  return outcome;
}

CopyOutcome FailReplacing(int out, const std::string& temporary, int error) {
  return FailReplacing(out, temporary, DestinationFailure(error));
}

}  // namespace

void LetFileSizeLimitFailWrites() { signal(SIGXFSZ, SIG_IGN); }

std::string FollowLinks(std::string path, int& error) {
  for (int hops = 0; hops < MaxLinkHops; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      error = errno;
      return "";
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(4096);
    const ssize_t size = readlink(path.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<size_t>(size) == target.size()) {
      error = size < 0 ? errno : ENAMETOOLONG;
      return "";
    }
    const std::string link(target.data(), static_cast<size_t>(size));
    // A relative link is relative to the directory that holds it.
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  error = ELOOP;
  return "";
}

CopyOutcome ReplaceFileAtomically(int source, const std::string& target,
                                  const FileFacts* existing) {
  const std::string directory = DirectoryOf(target);
  std::string temporary =
      directory + "/." + BaseNameOf(target).substr(0, MaxTemporaryBaseSize) + ".copy-XXXXXX";
  int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) return DestinationFailure(errno);

  if (existing != nullptr && fchown(out, existing->Owner, existing->Group) != 0) {
    // Not allowed to give the file away: still keep the group where we may.
    if (errno != EPERM) return FailReplacing(out, temporary, errno);
    if (fchown(out, static_cast<uid_t>(-1), existing->Group) != 0 && errno != EPERM) {
      return FailReplacing(out, temporary, errno);
    }
  }
  // After fchown, which may clear mode bits.
  const mode_t mode = existing != nullptr ? existing->Permissions : (0666 & ~CurrentUmask());
  if (fchmod(out, mode) != 0) return FailReplacing(out, temporary, errno);

  const CopyOutcome pumped = Pump(source, out);
  if (pumped.Error != 0) return FailReplacing(out, temporary, pumped);
  if (fsync(out) != 0) return FailReplacing(out, temporary, errno);
  const int closed = close(out);
  out = -1;
  if (closed != 0) return FailReplacing(out, temporary, errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) return FailReplacing(out, temporary, errno);

  // Make the rename itself durable. The new content is in place by now, so a
  // file system that cannot sync a directory does not undo the copy.
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Succeeded();
}

CopyOutcome CopyOntoDevice(int source, const std::string& target) {
  const int out = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (out < 0) return DestinationFailure(errno);
  CopyOutcome outcome = Pump(source, out);
  if (close(out) != 0 && outcome.Error == 0) outcome = DestinationFailure(errno);
  return outcome;
}
