// Whole runs on lists whose lines end in every way a list gets its lines ended:
// CR LF, LF alone (a list saved on Linux, or lines appended to a CR LF list
// there), a lone CR, LF CR, and NULs among them. Every entry comes back, once,
// in both files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// The 80-byte lines of a written file, without their CR LF; a line that does
// not end in CR LF is kept whole, so it shows in a failure.
std::vector<std::string> WrittenRecords(const std::string& file) {
  std::vector<std::string> records;
  for (size_t at = 0; at < file.size(); at += 80) {
    const std::string line = file.substr(at, 80);
    records.push_back(line.size() == 80 && line.compare(78, 2, "\r\n") == 0 ? line.substr(0, 78)
                                                                            : line);
  }
  return records;
}

std::string Padded(const std::string& line) {
  std::string record = line.substr(0, 78);
  record.resize(78, ' ');
  return record;
}

// Each entry, blank-filled to 78, stands in `file` exactly once, and the file
// holds nothing else; each missing or doubled entry is told by itself.
void ExpectEveryEntryOnce(const std::string& file, const std::vector<std::string>& entries,
                          const std::string& which) {
  SCOPED_TRACE(which);
  const std::vector<std::string> records = WrittenRecords(file);
  EXPECT_EQ(records.size(), entries.size()) << "records";
  for (const std::string& entry : entries) {
    EXPECT_EQ(std::count(records.begin(), records.end(), Padded(entry)), 1) << "entry " << entry;
  }
  for (const std::string& record : records) {
    EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos) << "a record holds a line end";
  }
}

// A sysop's list of `count` stations, keys in descending order, so the sorted
// list is the list turned round.
std::vector<std::string> Stations(int count, int firstNumber = 0) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const int number = firstNumber + i;
    lines.push_back(
        ListLine("Station " + std::to_string(number), std::to_string(1000 - number) + ".125"));
  }
  return lines;
}

std::string SortedByDescendingStations(std::vector<std::string> lines) {
  std::string sorted;
  std::reverse(lines.begin(), lines.end());
  for (const std::string& line : lines) sorted += AsRecord(line);
  return sorted;
}

// Three entries appended with printf and a bare LF, as a shell writes them, to
// a list saved with CR LF: each is an entry of its own.
TEST(LineEnds, EntriesAppendedWithLfToACrLfListAreEachKept) {
  WholeJob job;
  const std::vector<std::string> old = Stations(5);
  std::string list;
  for (const std::string& line : old) list += line + "\r\n";
  WriteWholeFile(job.dir.Path("freq.txt"), list);

  RunOptions append;
  append.Program = "/bin/sh";
  append.WorkingDirectory = job.dir.Root;
  append.Arguments = {"-c",
                      "printf '%-68s%9s\\n' 'Station 5' 995.125 'Station 6' 994.125 "
                      "'Station 7' 993.125 >> freq.txt"};
  ASSERT_EQ(RunProgram(append).ExitCode, 0);
  std::vector<std::string> entries = old;
  for (const std::string& line : Stations(3, 5))
    entries.push_back(line.substr(0, 68) + "  " + line.substr(68));
  ASSERT_EQ(job.List(), list + entries[5] + "\n" + entries[6] + "\n" + entries[7] + "\n");

  EXPECT_EQ(job.Run().Output, SortedRunOutput(8));
  ExpectEveryEntryOnce(job.List(), entries, "freq.txt");
  ExpectEveryEntryOnce(job.Backup(), entries, "freq.bak");
  EXPECT_EQ(job.List(), SortedByDescendingStations(entries));
  EXPECT_EQ(job.Backup(), job.List());
}

// A list saved with LF line ends, 100 entries, with one stray CR in its first
// block: before an LF it ends that line with it; alone, inside an entry, it
// cuts that entry in two lines, and every other entry stays whole.
TEST(LineEnds, LfListWithAStrayCrKeepsEveryEntry) {
  struct Case {
    const char* Name;
    size_t Entry;  // the entry (from 0) that gets the CR
    size_t At;     // where in it: inside its text, or at its end (npos), before its LF
  };
  const std::vector<std::string> stations = Stations(100);
  for (const Case& c :
       {Case{"CR LF after an entry", 2, std::string::npos}, Case{"lone CR in an entry", 1, 12}}) {
    SCOPED_TRACE(c.Name);
    WholeJob job;
    std::string list;
    for (size_t i = 0; i < stations.size(); ++i) {
      std::string line = stations[i] + "\n";
      if (i == c.Entry) line.insert(std::min(c.At, stations[i].size()), "\r");
      list += line;
    }
    ASSERT_LT(list.find('\r'), 512u);
    WriteWholeFile(job.dir.Path("freq.txt"), list);

    std::vector<std::string> entries = stations;
    std::string sorted;
    if (c.At < stations[c.Entry].size()) {
      // The two halves hold no key: value 0, before every other entry, in file order.
      const std::string& cut = stations[c.Entry];
      entries.erase(entries.begin() + static_cast<long>(c.Entry));
      sorted = AsRecord(cut.substr(0, c.At)) + AsRecord(cut.substr(c.At));
      entries.push_back(cut.substr(0, c.At));
      entries.push_back(cut.substr(c.At));
      std::vector<std::string> keyed = stations;
      keyed.erase(keyed.begin() + static_cast<long>(c.Entry));
      sorted += SortedByDescendingStations(keyed);
    } else {
      sorted = SortedByDescendingStations(stations);
    }

    EXPECT_EQ(job.Run().Output, SortedRunOutput(static_cast<int>(entries.size())));
    ExpectEveryEntryOnce(job.List(), entries, "freq.txt");
    ExpectEveryEntryOnce(job.Backup(), entries, "freq.bak");
    EXPECT_EQ(job.List(), sorted);
    EXPECT_EQ(job.Backup(), sorted);
  }
}

// 32,767 stations, the most a list may hold, their lines ended in turn by
// CR LF, LF, a lone CR, CR NUL LF, LF CR (an empty line between two entries),
// with NULs inside lines and a Ctrl-Z after the last: the run leaves the same
// two files as on its twin with CR LF everywhere (and the empty lines as
// empty lines).
TEST(LineEnds, A32767LineListWithEveryLineEndSortsLikeItsCrLfTwin) {
  constexpr int Count = 32767;
  std::string mixed, twin;
  int lines = 0;
  for (int i = 0; lines < Count; ++i) {
    const int key = static_cast<int>((i * 7919L) % Count);
    std::string line = ListLine("Station " + std::to_string(i), std::to_string(key) + ".000");
    twin += line + "\r\n";
    ++lines;
    if (i % 7 == 3) line.insert(5, std::string(1, '\0'));
    switch (i % 6) {
      case 0: mixed += line + "\r\n"; break;
      case 1: mixed += line + "\n"; break;
      case 2: mixed += line + "\r"; break;
      case 3: mixed += line + std::string("\r\0\n", 3); break;
      case 4:
        if (lines < Count) {
          mixed += line + "\n\r";
          twin += "\r\n";
          ++lines;
        } else {
          mixed += line + "\n";
        }
        break;
      default: mixed += line + std::string("\0\0\r\n", 4); break;
    }
  }
  mixed += "\x1a";

  WholeJob mixedJob, twinJob;
  WriteWholeFile(mixedJob.dir.Path("freq.txt"), mixed);
  WriteWholeFile(twinJob.dir.Path("freq.txt"), twin);
  EXPECT_EQ(twinJob.Run().Output, SortedRunOutput(Count));
  ASSERT_EQ(twinJob.List().size(), 80u * Count);
  EXPECT_EQ(mixedJob.Run().Output, SortedRunOutput(Count));
  EXPECT_TRUE(mixedJob.List() == twinJob.List()) << "freq.txt differs from the twin's";
  EXPECT_TRUE(mixedJob.Backup() == twinJob.Backup()) << "freq.bak differs from the twin's";
}

}  // namespace
