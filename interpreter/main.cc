// command.com: runs the one command line given after /C.
#include <new>
#include <string_view>

#include "failure/raise.h"
#include "interpreter/copy_file.h"
#include "interpreter/interpreter.h"
#include "platform/descriptors.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/replace.h"

namespace {

// Its own lack of memory is a failed command like any other: a message and
// exit status 1. Memory is never taken while a temporary file exists, so
// nothing is left behind and the destination is as it was.
int NoMemory() {
  char line[InsufficientMemory.size() + 2];
  InsufficientMemory.copy(line, InsufficientMemory.size());
  line[InsufficientMemory.size()] = '\r';
  line[InsufficientMemory.size() + 1] = '\n';
  WriteStandardOutput(std::string_view(line, sizeof line));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A copy under a file-size limit then fails as a full disk, removes its
  // temporary file and leaves the destination as it was; one ended by SIGINT,
  // SIGTERM or SIGHUP leaves no temporary file either.
  LetFileSizeLimitFailWrites();
  RemoveTemporaryOnSignals();
  if (argc != 3 || !SameNameIgnoringCase(argv[1], "/C")) {
    WriteStandardError("usage: command.com /C command-line\n");
    return 1;
  }
  // The reserve lets std::bad_alloc be thrown and caught when the memory is gone.
  if (!TakeFailureReserve()) return NoMemory();
  try {
    return RunCommandLine(argv[2]);
  } catch (const std::bad_alloc&) {
    return NoMemory();
  }
}
