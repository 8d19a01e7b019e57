// freqsort: sorts freq.txt by the frequency in columns 69 to 77.
#include "job/job.h"
#include "platform/process.h"
#include "screen/screen.h"

int main() {
  // Ignore SIGXFSZ and SIGPIPE and take the display state before the first step;
  // nothing is written to the screen yet, and no memory is taken.
  IgnoreFileSizeAndPipeSignals();
  StartScreen();
  RunJob();
}
