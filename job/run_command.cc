// RunCommand: the copy-back through the command interpreter.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "platform/loaded_list.h"
#include "platform/locks.h"
#include "platform/process.h"
#include "records/file_errors.h"
#include "screen/screen.h"

namespace {
// The interpreter's command tail holds a count byte, "/C ", the text and a CR
// in 128 bytes.
constexpr size_t LongestCommand = 124;
}  // namespace

void RunCommand(std::string_view command, const DirectoryLocks& locks, std::string& listEntry) {
  if (command.size() > LongestCommand) {
    FailureReason("the command is longer than 124 characters");
    RaiseError(Err::IllegalFunctionCall);
  }
  FailureReason("no memory left to find the command interpreter");
  // What the start takes memory for is taken before the screen and the
  // signals are handed over: finding the interpreter, and the command line.
  std::string interpreter, text;
  std::vector<char*> environment;
  const int found = WithMemory(Err::OutOfMemory, [&] {
    text = command;
    environment = EnvironmentWith(listEntry);
    return FindInterpreter(interpreter);
  });
  if (found != 0) RaiseError(Err::OutOfMemory);
  // Without a path (no COMSPEC, and no directory of the program's own) nothing
  // is started: the interpreter is never looked for anywhere else.
  if (interpreter.empty()) {
    FailureReason(std::getenv("COMSPEC") != nullptr
                      ? "COMSPEC is set but empty: it names no command interpreter"
                      : "COMSPEC is not set, and no command.com stands in the program's own "
                        "directory");
    RaiseError(Err::IllegalFunctionCall);
  }
  ForgetFailure();

  ShowCursorForCommand();
  RestoreFileSizeAndPipeSignals();
  // The directory locks live on in the interpreter until it ends.
  const int error = RunInterpreter(interpreter, text, HeldLocks(locks), environment.data());
  IgnoreFileSizeAndPipeSignals();
  ResumeAfterCommand();

  if (error != 0) {
    FailureFile(interpreter);
    FailureReason("the command interpreter cannot be started: ", std::strerror(error));
    RaiseError(NumberForErrno(error, FileStep::StartCommand));
  }
}
