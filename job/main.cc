// freqsort: sorts freq.txt by the frequency in columns 69 to 77.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "failure/trap/trap.h"
#include "job/job.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view HelpText =
    "Usage: freqsort [--exit-status] [--quiet]\n"
    "  or:  freqsort --help | --version\n"
    "\n"
    "Sorts the frequency list freq.txt in the current directory by the number in\n"
    "columns 69 to 77, in ascending order; entries with equal numbers keep their\n"
    "order. The list is copied to freq.bak in the same directory as it is loaded,\n"
    "the sorted list is written to freq.bak, and the command interpreter\n"
    "(command.com beside the program, or the one COMSPEC names) copies freq.bak\n"
    "over freq.txt. A failed run reports an error, says why on standard error,\n"
    "and leaves freq.txt as it was, except where the copy back is in place but\n"
    "could not be flushed to disk, or left another list in the copy's temporary.\n"
    "\n"
    "  --exit-status  end with the reported error number instead of 0 after a\n"
    "                 failure (0 after a complete run)\n"
    "  --quiet        no screen: nothing is drawn or written but warnings unless the\n"
    "                 run fails, when the report comes on standard output in lines\n"
    "                 ended by LF\n"
    "  --help         show this text and end\n"
    "  --version      show the version and end\n"
    "\n"
    "Exit status: 0; with --exit-status the error number of a failed run;\n"
    "1 when this text or the version cannot be written; 2 for a wrong argument.\n"
    "\n"
    "The manual page: man freqsort\n";

constexpr std::string_view VersionText =
    "freqsort " FREQSORT_VERSION
    "\n"
    "Copyright (C) 2026-2027 The freqsort authors.\n"
    "License Expat (the MIT License): you may use, change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// A usage error: the line naming `argument`, the hint, exit status 2. Written
// in pieces: an argument of any length, and no memory taken.
[[noreturn]] void RefuseArgument(std::string_view what, std::string_view argument) {
  WriteStandardError(what);
  WriteStandardError(argument);
  WriteStandardError("'\nTry 'freqsort --help' for more information.\n");
  std::exit(2);
}

// What the arguments ask for.
struct Options {
  std::string_view Answer;  // the text of the first of --help and --version; empty: none
  bool ExitStatus = false, Quiet = false;
};

// The arguments, exactly these four spellings, up to a "--" that ends them; any
// other, and any operand, ends the program with a line naming it and exit
// status 2, before anything is touched.
Options ReadOptions(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded) {
      RefuseArgument("freqsort: extra operand '", argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "--version") {
      if (options.Answer.empty()) options.Answer = argument == "--help" ? HelpText : VersionText;
    } else if (argument == "--exit-status") {
      options.ExitStatus = true;
    } else if (argument == "--quiet") {
      options.Quiet = true;
    } else {
      RefuseArgument(argument.starts_with('-') ? "freqsort: unrecognized option '"
                                               : "freqsort: extra operand '",
                     argument);
    }
  }
  return options;
}

// Writes the answer to --help or --version and ends: 0 when it was written, or
// when the reader closed the pipe early (| head -1); otherwise a line on
// standard error and exit status 1.
[[noreturn]] void Answer(std::string_view text) {
  // A reader that closes the pipe makes the write fail with EPIPE instead of
  // ending the program.
  IgnoreFileSizeAndPipeSignals();
  const int error = WriteAll(1, text);
  if (error != 0 && error != EPIPE) {
    WriteStandardError("freqsort: write error: ");
    WriteStandardError(std::strerror(error));
    WriteStandardError("\n");
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  if (!options.Answer.empty()) Answer(options.Answer);
  if (options.ExitStatus) ExitWithErrorNumber();
  // Ignore SIGXFSZ and SIGPIPE and take the display state before the first step;
  // nothing is written to the screen yet, and no memory is taken.
  IgnoreFileSizeAndPipeSignals();
  if (options.Quiet) {
    StartQuietScreen();
  } else {
    StartScreen();
  }
  RunJob();
}
