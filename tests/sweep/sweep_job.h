// The job that the fault and kill sweeps run over and over: a list of a few
// hundred lines, what a complete run must make of it, and the judgement of one
// run's outcome against what the job may leave behind.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run.h"

// The list and everything a run may leave of it.
struct SweepList {
  std::string Original;   // freq.txt before the run
  std::string Loaded;     // the records as the load writes them to freq.bak
  std::string Sorted;     // the complete sorted list, 80 bytes a record
  std::string OldBackup;  // freq.bak left by an earlier night's run
  std::string Screen;     // a complete run's redirected screen: title, SORTING, spinner
  int Records = 0;
};

// `lines` lines with keys in columns 69 to 77, of mixed lengths (cut, filled,
// exact), some keys repeated and the last line without a line end.
SweepList MakeSweepList(int lines, uint32_t seed);

// How a run starts: without freq.bak (the first run), with the last night's,
// or with the last night's and both files named in capitals, as copied over
// from the board's old machine.
enum class JobSetup { Fresh, Nightly, Capitals };

// The names of the list file and the backup file on disk.
std::string ListFileOf(JobSetup setup);
std::string BackupFileOf(JobSetup setup);

// Writes the list file (and, but for a fresh run, the old backup) into `directory`.
void PrepareJob(const std::string& directory, const SweepList& list, JobSetup setup);

// The entries of `directory`, by name.
std::set<std::string> DirectoryEntries(const std::string& directory);

// Whether `name` is a temporary file of an interrupted or failed copy onto freq.txt.
bool IsCopyTemporary(const std::string& name);

// The numbers the error trap may report for a failure in the statement tagged
// `line`; empty for a line that no failure reports.
std::set<int> AllowedNumbers(int line);

// The numbers of failures inside the trap's own closing (the fatal report).
const std::set<int>& FatalNumbers();

// The redirected output of one run, taken apart.
struct ScreenOutput {
  std::vector<std::string> ScreenLines;  // lines before the report, CR LF removed
  bool Reported = false;                 // the error trap's three lines came
  int Number = 0, Line = 0;              // and what they said
  std::vector<int> FatalReports;         // the numbers of the fatal reports after them
  std::string Malformed;                 // what is wrong with the bytes, "" when nothing
};

// Parses `output`: screen lines ended by CR LF, then optionally the trap's three
// lines exactly as it prints them, then optionally fatal reports
// "CR LF <message> in line 3 of module FREQSORT at address XXXX:XXXX CR LF".
ScreenOutput ParseScreenOutput(const std::string& output);

// The lines of `text`, each ended by CR LF in it; a last line without one too.
std::vector<std::string> CrLfLines(const std::string& text);

// Whether `lines` are the first lines of `full`.
bool LinePrefix(const std::vector<std::string>& lines, const std::vector<std::string>& full);

// What every run of a sweep keeps, whatever failed in it: it ended on its own,
// in time, with exit code 0, and left freq.txt as the old list or the sorted
// one (`listAfter`). "" when it did; else what went wrong. Each sweep checks
// what its own faults allow beside this.
std::string EndingProblem(const SweepList& list, const RunResult& result,
                          const std::string& listAfter);

// What the screen of a run that reported a failure (`said`: "N in line L")
// shows before the report: the job's screen as far as the failing step came,
// nothing before a failure in the load, the whole screen before a failure in
// the final write or the copy. "" when it is so.
std::string ReportedScreenProblem(const ScreenOutput& screen, const SweepList& list,
                                  const std::string& said);

// Whether `part` is a prefix of `whole`.
inline bool IsPrefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}
