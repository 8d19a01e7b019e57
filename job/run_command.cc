// RunCommand: the copy-back through the command interpreter.
#include <cerrno>

#include "failure/errors.h"
#include "failure/raise.h"
#include "job/job.h"
#include "platform/process.h"
#include "screen/screen.h"

namespace {
// The interpreter's command tail holds a count byte, "/C ", the text and a CR
// in 128 bytes.
constexpr size_t LongestCommand = 124;
}  // namespace

void RunCommand(std::string_view command) {
  if (command.size() > LongestCommand) RaiseError(Err::IllegalFunctionCall);
  const std::string interpreter = FindInterpreter();
  if (interpreter.empty()) RaiseError(Err::IllegalFunctionCall);

  ShowCursorForCommand();
  RestoreFileSizeAndPipeSignals();
  const int error = RunInterpreter(interpreter, command);
  IgnoreFileSizeAndPipeSignals();
  ResumeAfterCommand();

  if (error == ENOMEM || error == EAGAIN) RaiseError(Err::OutOfMemory);
  if (error != 0) RaiseError(Err::IllegalFunctionCall);
}
