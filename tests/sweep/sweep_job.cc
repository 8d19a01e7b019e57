// The sweeps' job: the list, the reference sort, the directory and the parsing
// of a run's redirected output.
#include "tests/sweep/sweep_job.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// The key of a written record: columns 69 to 77. The sweep list writes every key
// as a plain decimal, so the C library reads it as the program must.
double KeyOf(const std::string& record) {
  // Column 69 is offset 68, so the record must hold at least 68 characters or substr throws.
  // strtod skips the blanks that right-align a key, so "    1.000" reads as 1.
  return std::strtod(record.substr(68, 9).c_str(), nullptr);
}

// Shared by AllowedNumbers and FatalNumbers. It is built during static initialization, so neither
// may be called from another file's static initializers.
const std::set<int> DiskFaults{25, 57, 68, 70, 71, 72};

// `a` is taken by value and grown as a copy, so a named set passed in stays unchanged and a braced
// list works too.
std::set<int> Union(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The message texts of the fatal report, by number, for the failures the trap's
// own statements can meet.
const std::map<std::string, int>& FatalMessages() {
  // ParseScreenOutput looks up the whole text before its marker, so a key must match to the
  // letter. The nine values are the same numbers that FatalNumbers returns; a number added there
  // needs its text here, or its report is judged malformed.
  static const std::map<std::string, int> messages{
      {"Out of string space", 14}, {"Device fault", 25},       {"Device I/O error", 57},
      {"Disk full", 61},           {"Device unavailable", 68}, {"Permission denied", 70},
      {"Disk not ready", 71},      {"Disk-media error", 72},   {"Path/File access error", 75}};
  return messages;
}

// Small letters are refused: "00AF" passes, "00af" does not.
bool IsHexGroup(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

// Reads the digits after `prefix` in `line`: the whole rest must be digits.
bool NumberAfter(const std::string& line, const std::string& prefix, int& number) {
  // Refusing a line that is only the prefix keeps `digits` from being empty, so digits[0] below is
  // a real character.
  if (line.compare(0, prefix.size(), prefix) != 0 || line.size() == prefix.size()) return false;
  const std::string digits = line.substr(prefix.size());
  // Five digits at most keep atoi within int, and no leading zero means that "070" and a bare "0"
  // both fail.
  if (digits.size() > 5 || digits[0] == '0') return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  number = std::atoi(digits.c_str());
  return true;
}

}  // namespace

// Original, Loaded and Sorted all grow from the same lines, and each line draws one number from
// the generator, so a given count and seed rebuild the same list.
SweepList MakeSweepList(int lines, uint32_t seed) {
  std::mt19937 random(seed);
  SweepList list;
  list.Records = lines;
  std::vector<std::string> keys;
  std::vector<std::string> records;
  for (int i = 0; i < lines; ++i) {
    char key[16];
    // Every ninth line repeats an earlier key: equal keys keep their file order.
    if (i % 9 == 8) {
      // The first repeat comes at i = 8, when `keys` already holds eight entries, so the modulus
      // is never zero. Repeats are stored as well and can be drawn again.
      std::snprintf(key, sizeof key, "%s", keys[random() % keys.size()].c_str());
    } else {
      // The draw gives 1.000 to 998.999, which `%9.3f` pads to the nine columns that KeyOf reads
      // back.
      std::snprintf(key, sizeof key, "%9.3f", 1.0 + static_cast<double>(random() % 998000) / 1000);
    }
    keys.push_back(key);
    std::string text = "Station " + std::to_string(i);
    if (i % 7 == 3) text += "\t\xB0 Relay";         // a tab and a byte above 0x7F, kept as they are
    std::string line = ListLine(text, key);         // 77 characters: filled to 78
    if (i % 5 == 1) line += "Q";                    // exactly 78
    if (i % 11 == 4) line += std::string(40, 'x');  // cut to 78
    list.Original += line;
    if (i + 1 < lines) list.Original += "\r\n";  // the last line has no line end
    // Loaded takes the record now, in file order; the sort below rearranges `records` and would
    // lose that order.
    records.push_back(AsRecord(line));
    list.Loaded += records.back();
  }
  // An end-of-file mark and the padding old tools left after it, across a
  // block end: read to its end at the last end test, and gone from both files.
  list.Original += "\x1a\r\n" + std::string(600, ' ') + "\x1a";
  // The sort must be stable: with so many repeated keys, a plain sort could swap equal records and
  // Sorted would no longer be the one right answer.
  std::stable_sort(records.begin(), records.end(),
                   [](const std::string& a, const std::string& b) { return KeyOf(a) < KeyOf(b); });
  for (const std::string& record : records) list.Sorted += record;
  for (int i = 0; i < 7; ++i)
    list.OldBackup += AsRecord(ListLine("Old entry " + std::to_string(i), "1"));
  list.Screen = ScreenPreamble();
  const char phases[] = {'|', '/', '-', '\\'};
  // One spinner line for each pass, one pass fewer than lines: 32,767 lines give 32,766 spinner
  // lines, the last for pass 32765, whose remainder 1 picks '/'.
  for (int pass = 0; pass + 1 < lines; ++pass)
    list.Screen += std::string(1, phases[pass % 4]) + "\r\n";
  return list;
}

std::string ListFileOf(JobSetup setup) {
  return setup == JobSetup::Capitals ? "FREQ.TXT" : "freq.txt";
}
std::string BackupFileOf(JobSetup setup) {
  return setup == JobSetup::Capitals ? "FREQ.BAK" : "freq.bak";
}

void PrepareJob(const std::string& directory, const SweepList& list, JobSetup setup) {
  WriteWholeFile(directory + "/" + ListFileOf(setup), list.Original);
  if (setup != JobSetup::Fresh)
    WriteWholeFile(directory + "/" + BackupFileOf(setup), list.OldBackup);
}

// Names beginning with a dot are included, so a leftover copy temporary shows up here.
// Subdirectories are listed but not entered.
std::set<std::string> DirectoryEntries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool IsCopyTemporary(const std::string& name) {
  const std::string start = ".freq.txt.copy-";
  // The bare prefix with nothing after it does not count as a temporary.
  if (name.size() <= start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i) {
    // Only `name` is folded, so `start` must stay in small letters; ".FREQ.TXT.COPY-1" matches
    // too. The cast is needed because tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(name[i])) != start[i]) return false;
  }
  return true;
}

std::set<int> AllowedNumbers(int line) {
  const std::set<int> openList = Union({7, 53, 70, 75, 76}, DiskFaults);
  const std::set<int> openBackup = Union(openList, {67});
  const std::set<int> write = Union({61, 70, 75}, DiskFaults);
  switch (line) {
    case 2: return {14};
    case 3: return {5, 7, 75};
    case 100: return openList;
    case 101: return openBackup;
    case 102: return Union({6, 70, 75}, DiskFaults);
    case 103: return Union({14, 70, 75}, DiskFaults);
    case 104: return write;
    case 108: return {6, 13, 14};
    case 109: return Union(openBackup, write);
    default: return {};
  }
}

const std::set<int>& FatalNumbers() {
  static const std::set<int> numbers = Union({14, 61, 70, 75}, DiskFaults);
  return numbers;
}

// "a\r\n\r\nb" gives "a", "" and "b". A final CR LF adds no empty line, empty text gives no lines,
// and a lone CR or LF stays inside its line.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

ScreenOutput ParseScreenOutput(const std::string& output) {
  ScreenOutput parsed;
  const std::string trapStart = "We Have Encountered an ERROR #  ";
  const size_t reportAt = output.find(trapStart);
  // Without a report reportAt is npos, and substr then takes the whole output as screen.
  const std::string screen = output.substr(0, reportAt);
  if (!screen.empty() && !(screen.size() >= 2 && screen.compare(screen.size() - 2, 2, "\r\n") == 0))
    parsed.Malformed = "a screen text without CR LF";
  parsed.ScreenLines = CrLfLines(screen);
  if (reportAt == std::string::npos) return parsed;

  // Set before the report is checked, so a malformed report still counts as reported, and Number
  // and Line may then be 0. Look at Malformed before relying on them.
  parsed.Reported = true;
  const std::string report = output.substr(reportAt);
  const std::vector<std::string> lines = CrLfLines(report);
  if (report.size() < 2 || report.compare(report.size() - 2, 2, "\r\n") != 0) {
    parsed.Malformed = "the report does not end with CR LF";
    return parsed;
  }
  // The count is tested first, so the three indexes after it are in range.
  if (lines.size() < 3 || !NumberAfter(lines[0], trapStart, parsed.Number) ||
      !NumberAfter(lines[1], "IN Line #  ", parsed.Line) ||
      lines[2] != "PLEASE REPORT THESE TO YOUR SYSOP!") {
    parsed.Malformed = "the three lines of the report are not as printed";
    return parsed;
  }
  // The same bytes as the trap prints them, nothing more or less.
  if (report.compare(0, TrapReport(parsed.Number, parsed.Line).size(),
                     TrapReport(parsed.Number, parsed.Line)) != 0) {
    parsed.Malformed = "the report's bytes differ from the trap's";
    return parsed;
  }
  // Each fatal report is an empty line, then its line.
  for (size_t i = 3; i < lines.size(); i += 2) {
    const std::string marker = " in line 3 of module FREQSORT at address ";
    // A lone line at the end has no partner, and npos then sends it to the malformed branch.
    const size_t markerAt = i + 1 < lines.size() ? lines[i + 1].find(marker) : std::string::npos;
    if (!lines[i].empty() || markerAt == std::string::npos) {
      parsed.Malformed = "unexpected text after the report: " + lines[i];
      return parsed;
    }
    const std::string& fatal = lines[i + 1];
    const auto message = FatalMessages().find(fatal.substr(0, markerAt));
    const std::string address = fatal.substr(markerAt + marker.size());
    // The length is tested before address[4] and substr(5) are reached. "Disk full" before the
    // marker and "0000:0000" after it would add 61 to FatalReports.
    if (message == FatalMessages().end() || address.size() != 9 || address[4] != ':' ||
        !IsHexGroup(address.substr(0, 4)) || !IsHexGroup(address.substr(5))) {
      parsed.Malformed = "a malformed fatal report: " + fatal;
      return parsed;
    }
    parsed.FatalReports.push_back(message->second);
  }
  return parsed;
}

bool LinePrefix(const std::vector<std::string>& lines, const std::vector<std::string>& full) {
  // The size test must come first, since std::equal would otherwise read past the end of `full`.
  // An empty list and an equal one both count as prefixes.
  return lines.size() <= full.size() && std::equal(lines.begin(), lines.end(), full.begin());
}

std::string EndingProblem(const SweepList& list, const RunResult& result,
                          const std::string& listAfter) {
  // The first problem found is the one told, so how the run ended comes before what it left in the
  // list.
  if (result.TimedOut) return "the run hung and was killed";
  if (result.Signal != 0) return "ended by signal " + std::to_string(result.Signal);
  if (result.ExitCode != 0) return "exit code " + std::to_string(result.ExitCode);
  if (listAfter != list.Original && listAfter != list.Sorted) {
    return "freq.txt is neither the old list nor the sorted list (" +
           std::to_string(listAfter.size()) + " bytes)";
  }
  return "";
}

std::string ReportedScreenProblem(const ScreenOutput& screen, const SweepList& list,
                                  const std::string& said, bool copyTold) {
  const std::vector<std::string> fullScreen = CrLfLines(list.Screen);
  if (copyTold) {
    // The arguments change places here: the whole of the job's screen must come first, with
    // exactly one more line after it.
    return screen.ScreenLines.size() == fullScreen.size() + 1 &&
                   LinePrefix(fullScreen, screen.ScreenLines)
               ? ""
               : "the screen before " + said + " is not the job's and the copy's word";
  }
  const size_t shown = screen.ScreenLines.size();
  if (!LinePrefix(screen.ScreenLines, fullScreen))
    return "the screen before the report is not the job's";
  if ((screen.Line == 2 || (screen.Line >= 99 && screen.Line <= 104)) && shown != 0)
    return "screen texts before a failure in the load";
  if (screen.Line == 108 && shown < 3) return "a failure in the sort before its first pass";
  // The lines are already known to be a prefix of the full screen, so equal counts mean equal
  // screens.
  if ((screen.Line == 109 || screen.Line == 3) && shown != fullScreen.size())
    return "the sort's screen is incomplete before " + said;
  return "";
}
