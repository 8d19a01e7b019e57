// The fatal report: a failure while the error trap runs.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "platform/terminal.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view ModuleName = "FREQSORT";

// The report's line, gathered in a fixed buffer: the report may come because
// the memory has run out.
struct ReportLine {
  char Text[160];
  size_t Length = 0;
};

void Add(ReportLine& line, std::string_view text) {
  const size_t taken = std::min(text.size(), sizeof line.Text - line.Length);
  text.copy(line.Text + line.Length, taken);
  line.Length += taken;
}

void AddHex4(ReportLine& line, unsigned value) {
  constexpr std::string_view Digits = "0123456789ABCDEF";
  char text[4];
  for (int i = 3; i >= 0; --i) {
    text[i] = Digits[value & 0xFu];
    value >>= 4;
  }
  Add(line, std::string_view(text, sizeof text));
}

}  // namespace

void WriteFatalReport() {
  const Statement& failed = FailedStatement;
  // The trap's three lines come first.
  SendRedirectedText();
  ReportLine line;
  Add(line, ReportLineEnd());
  Add(line, ErrorMessage(ErrorNumber));
  Add(line, " in line ");
  char digits[NumberTextSize];
  const size_t length = WriteNumberText(failed.LineTag, digits);
  Add(line, std::string_view(digits + 1, length - 1));  // the digits without the sign's blank
  Add(line, " of module ");
  Add(line, ModuleName);
  Add(line, " at address ");
  AddHex4(line, failed.Module);
  Add(line, ":");
  AddHex4(line, failed.Number);
  Add(line, ReportLineEnd());
  WriteStandardOutput(std::string_view(line.Text, line.Length));
}

void FatalReport(DirectoryLocks& locks) {
  WriteFatalReport();
  CloseAndExit(Ending::AfterFatalReport, locks);
}
