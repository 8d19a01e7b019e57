// The lines on standard error, checked against the report.
#include "tests/support/trace.h"

#include "failure/errors.h"

#include <regex>
#include <sstream>
#include <vector>

// Sorts the lines of standard error into tolerated ones and failures, returning at the first line
// that is neither, then compares the failures with the report found in the output. Only the first
// failure is matched against the trap's numbers; later ones need only be well formed.
std::string TraceProblem(const std::string& errors, const std::string& output) {
  // Must come before the loop, since getline returns an unended last line just like an ended one.
  if (!errors.empty() && errors.back() != '\n') return "standard error ends in a cut line";
  std::vector<std::string> failures;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    const std::string shown = "standard error: " + line.substr(0, 300);
    if (line.starts_with("freqsort: warning: ") || line.starts_with("command.com: ")) continue;
    static const std::regex Failure("freqsort: error [0-9]+ in line [0-9]+: .+");
    if (!std::regex_match(line, Failure)) return shown;
    // The number's own message alone says neither what failed nor why.
    const std::string told = line.substr(line.find(": ", line.find(" in line ")) + 2);
    for (const ErrorMessageRow& row : ErrorMessages) {
      if (told == row.Text) return "a line that says neither what failed nor why: " + line;
    }
    failures.push_back(line);
  }
  static const std::regex Trap("We Have Encountered an ERROR #  ([0-9]+)\r?\nIN Line #  ([0-9]+)");
  std::smatch report;
  const bool trapped = std::regex_search(output, report, Trap);
  const bool fatal = output.find(" of module FREQSORT at address ") != std::string::npos;
  if (!trapped && !fatal && !failures.empty()) return "no report, but " + failures[0];
  if ((trapped || fatal) && failures.empty()) return "a report without its line on standard error";
  // The checks above leave at least one failure here, so failures[0] exists; a fatal report alone
  // has no numbers compared.
  if (trapped) {
    const std::string start = "freqsort: error " + report[1].str() + " in line " + report[2].str();
    if (!failures[0].starts_with(start + ": "))
      return "the report's line does not start with \"" + start + "\": " + failures[0];
  }
  return "";
}
