// The command line's redirections and the commands command.com knows.
#include "interpreter/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "interpreter/command_line.h"
#include "interpreter/copy_file.h"
#include "platform/descriptors.h"
#include "platform/names.h"

namespace {

// One line on standard output, ended as every text of this system is.
// A failed write is not told anywhere; the exit status still tells the outcome.
void PrintLine(const std::string& text) { WriteStandardOutput(text + "\r\n"); }

int Fail(const CopyResult& result) {
  PrintLine(StatusMessage(result));
  return 1;
}

// Opens the file of `redirection` and puts it in place of standard input or
// output. Returns Copied when done, else the reason it could not.
CopyResult ApplyRedirection(const Redirection& redirection) {
  int listing = 0;
  const std::string path = HostPath(redirection.Name, &listing);
  const bool input = redirection.Kind == RedirectionKind::Input;
  if (listing != 0) {
    return {input ? StatusOfReadError(listing) : StatusOfWriteError(listing), listing};
  }
  int fd = -1;
  struct stat info;
  if (input) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {StatusOfReadError(errno), errno};
  } else {
    if (stat(path.c_str(), &info) == 0) {
      // A directory is never a file; a regular file without owner write is read-only.
      if (S_ISDIR(info.st_mode)) return {CopyStatus::AccessDenied, EISDIR};
      if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        return {CopyStatus::AccessDenied, EACCES};
      }
    }
    const int mode = redirection.Kind == RedirectionKind::Append ? O_APPEND : O_TRUNC;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | mode, 0666);
    if (fd < 0) return {StatusOfWriteError(errno), errno};
  }
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return {CopyStatus::AccessDenied, EISDIR};
  }
  const int standard = redirection.Kind == RedirectionKind::Input ? STDIN_FILENO : STDOUT_FILENO;
  // With the standard channel closed, open may have handed out its number already.
  if (fd != standard) {
    const bool moved = dup2(fd, standard) >= 0;
    const int error = errno;
    close(fd);
    if (!moved) return {CopyStatus::Failed, error};
  }
  return {CopyStatus::Copied, 0};
}

int RunCopy(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    PrintLine("Required parameter missing");
    return 1;
  }
  if (words.size() > 3) {
    PrintLine("Too many parameters");
    return 1;
  }
  // Without a destination the file is copied into the current directory.
  const CopyResult result = CopyFile(words[1], words.size() == 3 ? words[2] : ".");
  PrintLine(StatusMessage(result));
  return result.Status == CopyStatus::Copied ? 0 : 1;
}

}  // namespace

int RunCommandLine(std::string_view text) {
  const CommandLine line = ParseCommandLine(text);
  if (line.SyntaxError) {
    PrintLine("The syntax of the command is incorrect");
    return 1;
  }
  for (const Redirection& redirection : line.Redirections) {
    const CopyResult applied = ApplyRedirection(redirection);
    if (applied.Status != CopyStatus::Copied) return Fail(applied);
  }
  if (line.Words.empty()) return 0;
  if (SameNameIgnoringCase(line.Words[0], "COPY")) return RunCopy(line.Words);
  PrintLine("Bad command or file name");
  return 1;
}
