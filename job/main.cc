// freqsort: sorts freq.txt by the frequency in columns 69 to 77.
#include <cstring>
#include <string_view>

#include "job/job.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view HelpText =
    "Usage: freqsort\n"
    "\n"
    "Sorts the frequency list freq.txt in the current directory by the number in\n"
    "columns 69 to 77, in ascending order; entries with equal numbers keep their\n"
    "order. The list is copied to freq.bak in the same directory as it is loaded,\n"
    "the sorted list is written to freq.bak, and the command interpreter\n"
    "(command.com beside the program, or the one COMSPEC names) copies freq.bak\n"
    "over freq.txt. A failed run reports an error and leaves freq.txt as it was.\n"
    "\n"
    "freqsort takes no arguments; any others are ignored.\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The manual page: man freqsort\n";

// Answers --help and --version, the first of them among the arguments; true
// when one was answered. Nothing else is done for them: no file, no screen.
bool AnsweredQuestion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool help = std::strcmp(argv[i], "--help") == 0;
    if (!help && std::strcmp(argv[i], "--version") != 0) continue;
    // A reader that closes the pipe early ends the output, not the program.
    IgnoreFileSizeAndPipeSignals();
    WriteStandardOutput(help ? HelpText : "freqsort " FREQSORT_VERSION "\n");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredQuestion(argc, argv)) return 0;
  // Ignore SIGXFSZ and SIGPIPE and take the display state before the first step;
  // nothing is written to the screen yet, and no memory is taken.
  IgnoreFileSizeAndPipeSignals();
  StartScreen();
  RunJob();
}
