// The command line's redirections and the commands command.com knows.
#include "interpreter/interpreter.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/command_line.h"
#include "interpreter/copy_file.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/names.h"
#include "platform/replace.h"

namespace {

// One line on standard output, ended as every text of this system is, in one
// write from a buffer of its own (a message must not need memory). A failed
// write is not told anywhere; the exit status still tells the outcome.
void WriteMessageLine(std::string_view text, std::string_view detail = {}) {
  char line[256];
  size_t length = 0;
  for (std::string_view part : {text, detail}) {
    const size_t taken = std::min(part.size(), sizeof line - 2 - length);
    part.copy(line + length, taken);
    length += taken;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  WriteStandardOutput(std::string_view(line, length));
}

void PrintStatus(const CopyResult& result) {
  const StatusText message = StatusMessage(result);
  WriteMessageLine(message.Text, message.Detail);
}

int ReportFailure(const CopyResult& result) {
  PrintStatus(result);
  return 1;
}

// The outcome of putting one redirection in place: applied, or the status and
// errno that say why not, told with the copy's message for that status.
struct RedirectionResult {
  bool Applied = true;
  CopyResult Failure;  // when not applied
};

RedirectionResult NotApplied(CopyStatus status, int error) { return {false, {status, error}}; }

// The file of a redirection, opened: NUL, or the regular file the name leads
// to, created for output when it is missing, cut for ">".
OpenedDescriptor OpenRedirected(const Redirection& redirection) {
  const bool input = redirection.Kind == RedirectionKind::Input;
  if (IsNullDevice(redirection.Name)) return OpenNullDevice(!input);
  const OpenedFile opened =
      input ? OpenFileForReading(redirection.Name, Locking{})
            : OpenFileForOutput(redirection.Name, redirection.Kind == RedirectionKind::Append
                                                      ? OutputStart::Append
                                                      : OutputStart::Cut);
  return {opened.Descriptor, opened.Errno};
}

// Opens the file of `redirection` and puts it in place of standard input or
// output.
RedirectionResult ApplyRedirection(const Redirection& redirection) {
  const bool input = redirection.Kind == RedirectionKind::Input;
  const OpenedDescriptor opened = OpenRedirected(redirection);
  if (opened.Errno != 0) {
    return NotApplied(input ? StatusOfReadError(opened.Errno) : StatusOfWriteError(opened.Errno),
                      opened.Errno);
  }
  const int error =
      MakeStandardStream(input ? StandardStream::Input : StandardStream::Output, opened.Value);
  if (error != 0) return NotApplied(CopyStatus::Failed, error);
  return {};
}

const std::string CurrentDirectory = ".";

int RunCopy(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    WriteMessageLine("Required parameter missing");
    return 1;
  }
  if (words.size() > 3) {
    WriteMessageLine("Too many parameters");
    return 1;
  }
  // Without a destination the file is copied into the current directory.
  const std::string& destination = words.size() == 3 ? words[2] : CurrentDirectory;
  const CopyResult result = CopyFile(words[1], destination);
  PrintStatus(result);
  if (result.Status == CopyStatus::Copied) return 0;
  // Why, on standard error: "> NUL" sends only the message above away. Where
  // standard error is the journal's stream, at the priorities of errors and
  // warnings.
  const bool toJournal = StandardErrorIsJournal();
  char line[1024];
  if (toJournal) WriteStandardError("<3>");
  WriteStandardError(
      std::string_view(line, RefusalLine(result, words[1], destination, line, sizeof line)));
  if (result.TemporaryKept) {
    // Both files stay as the exchange left them: the sysop must look.
    if (toJournal) WriteStandardError("<4>");
    WriteStandardError("command.com: warning: ");
    WriteStandardError(KeptTemporaryName());
    WriteStandardError(": the file that stood in place of ");
    WriteStandardError(destination);
    WriteStandardError(", which could not be given its name back\n");
  }
  return 1;
}

}  // namespace

int RunCommandLine(std::string_view text) {
  const CommandLine line = ParseCommandLine(text);
  if (line.SyntaxError) {
    WriteMessageLine("The syntax of the command is incorrect");
    return 1;
  }
  for (const Redirection& redirection : line.Redirections) {
    const RedirectionResult applied = ApplyRedirection(redirection);
    if (!applied.Applied) return ReportFailure(applied.Failure);
  }
  if (line.Words.empty()) return 0;
  if (SameNameIgnoringCase(line.Words[0], "COPY")) return RunCopy(line.Words);
  WriteMessageLine("Bad command or file name");
  return 1;
}
