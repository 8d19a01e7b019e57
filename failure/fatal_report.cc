// The fatal report: a failure while the error trap runs.
#include <cstdio>
#include <string>

#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap.h"
#include "platform/terminal.h"
#include "screen/screen.h"

namespace {

constexpr const char* ModuleName = "FREQSORT";

std::string Hex4(unsigned value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

}  // namespace

void FatalReport() {
  const Statement& failed = FailedStatement;
  // The trap's three lines come first.
  FlushScreenText();
  WriteStandardOutput("\r\n" + std::string(ErrorMessage(ErrorNumber)) + " in line " +
                      std::to_string(failed.LineTag) + " of module " + ModuleName + " at address " +
                      Hex4(failed.Module) + ":" + Hex4(failed.Number) + "\r\n");
  CloseAndExit(Ending::AfterFatalReport);
}
