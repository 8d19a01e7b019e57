// command.com: runs the one command line given after /C.
#include <signal.h>

#include "interpreter/interpreter.h"
#include "platform/descriptors.h"
#include "platform/names.h"

int main(int argc, char** argv) {
  // A file-size limit then fails the write, and the copy can remove its
  // temporary file and leave the destination as it was.
  signal(SIGXFSZ, SIG_IGN);
  if (argc != 3 || !SameNameIgnoringCase(argv[1], "/C")) {
    WriteStandardError("usage: command.com /C command-line\n");
    return 1;
  }
  return RunCommandLine(argv[2]);
}
