// command.com: runs the one command line given after /C.
#include "interpreter/interpreter.h"
#include "platform/descriptors.h"
#include "platform/names.h"
#include "platform/replace.h"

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
  return RunCommandLine(argv[2]);
}
