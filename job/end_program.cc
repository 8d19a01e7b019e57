// EndProgram: the one way the program ends after the start.
#include <cstdlib>

#include "job/job.h"
#include "platform/process.h"
#include "records/channel.h"
#include "screen/screen.h"

void EndProgram() {
  // Closing writes out what the channels still buffer.
  CloseAllChannels();
  GiveBackConsole();
  GiveBackSystem();
  std::exit(0);
}
