// EndProgram: the driver's last step.
#include "failure/trap.h"
#include "job/job.h"

void EndProgram() { CloseAndExit(Ending::Plain); }
