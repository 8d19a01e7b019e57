// The error trap: the three-line report, then the end; and the same report for
// the one failure before the trap is armed.
#include <string>
#include <string_view>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "failure/trap/trap.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view FirstText = "We Have Encountered an ERROR # ";
constexpr std::string_view SecondText = "IN Line # ";
constexpr std::string_view ThirdText = "PLEASE REPORT THESE TO YOUR SYSOP!";

}  // namespace

void ErrorTrap(DirectoryLocks& locks) {
  try {
    // All three texts are built before the first is printed; building takes
    // memory, and without it the texts fail with 14, to the fatal report.
    AtStatement(Stmt::BuildReport);
    // The reason for 14, should the texts find no memory.
    FailureReason("no memory left to build the report's texts");
    const std::string first = WithMemory(
        Err::OutOfStringSpace, [] { return std::string(FirstText) + NumberText(ErrorNumber); });
    const std::string second = WithMemory(Err::OutOfStringSpace, [] {
      return std::string(SecondText) + NumberText(static_cast<int32_t>(ErrorLine));
    });
    const std::string third =
        WithMemory(Err::OutOfStringSpace, [] { return std::string(ThirdText); });

    ForgetFailure();
    AtStatement(Stmt::PrintReport);
    PrintReportLine(first);
    PrintReportLine(second);
    PrintReportLine(third);

    AtStatement(Stmt::TrapEnd);
    CloseAndExit(Ending::RaiseOnFailure, locks);
  } catch (const Failure&) {
    FatalReport(locks);
  }
}

void ReportBeforeArming(int16_t number) {
  ErrorNumber = number;
  ErrorLine = Stmt::None.LineTag;
  FailureReason("not enough memory to start: none for the reports of a failure");
  FileFailure(number, ErrorLine);
  char text[FirstText.size() + NumberTextSize];
  FirstText.copy(text, FirstText.size());
  PrintReportLine(
      std::string_view(text, FirstText.size() + WriteNumberText(number, text + FirstText.size())));
  SecondText.copy(text, SecondText.size());
  PrintReportLine(std::string_view(
      text, SecondText.size() + WriteNumberText(ErrorLine, text + SecondText.size())));
  PrintReportLine(ThirdText);
  // No channel is open and no directory locked yet, so the closing cannot fail.
  DirectoryLocks none;
  CloseAndExit(Ending::RaiseOnFailure, none);
}
