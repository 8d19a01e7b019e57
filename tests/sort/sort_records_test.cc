// SortRecords held against the literal pass-by-pass exchange sort: the final
// order, the spinner draws, the phase left behind and the failure, on fixed and
// on seeded random lists. Both sorts draw with the recorder of spinner_recorder.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "failure/raise.h"
#include "records/record.h"
#include "sort/sort.h"
#include "tests/sort/spinner_recorder.h"

namespace {

constexpr int16_t KeyStart = 69;
constexpr int16_t KeyEnd = 78;

// The exchange sort, step by step: every pass, every comparison, keys read
// afresh from the table, record k + 1 before record k.
void ExchangeSort(RecordTable& table, int16_t recordCount, int16_t keyStart, int16_t keyEnd,
                  int16_t& spinnerPhase, SpinnerHook spinner) {
  spinnerPhase = 1;
  for (int16_t j = static_cast<int16_t>(recordCount - 1); j >= 1; --j) {
    AtStatement(Stmt::DrawPassSpinner);
    spinner.Draw(spinnerPhase);
    AtStatement(Stmt::StartPass);
    ++spinnerPhase;
    if (spinnerPhase == 5) spinnerPhase = 1;
    AtStatement(Stmt::Compare);
    for (int16_t k = 1; k <= j; ++k) {
      const auto length = static_cast<int16_t>(keyEnd - keyStart);
      const double b = ParseNumber(ExtractKey(TableRecord(table, k + 1), keyStart, length));
      const double a = ParseNumber(ExtractKey(TableRecord(table, k), keyStart, length));
      if (a > b) SwapRecords(TableRecord(table, k), TableRecord(table, k + 1));
    }
  }
}

// Everything a sort leaves that can be seen.
struct Outcome {
  std::vector<std::string> Records;
  std::vector<int16_t> Draws;
  int16_t Phase = 0;
  bool Failed = false;
  int16_t Error = 0;
  uint16_t Line = 0;
  uint16_t Statement = 0;  // the failed statement's number within its module
};

using SortProcedure = void (*)(RecordTable&, int16_t, int16_t, int16_t, int16_t&, SpinnerHook);

Outcome RunSort(SortProcedure sort, const std::vector<std::string>& lines,
                bool spinnerFails = false, int16_t keyStart = KeyStart, int16_t keyEnd = KeyEnd) {
  RecordTable table;
  for (size_t i = 0; i < lines.size(); ++i) {
    StoreRecord(lines[i], TableRecord(table, static_cast<int32_t>(i + 1)));
  }
  SpinnerDraws.clear();
  SpinnerFails = spinnerFails;
  ResetErrorState();
  Outcome outcome;
  outcome.Phase = 0;  // as SortListFile enters with it
  try {
    sort(table, static_cast<int16_t>(lines.size()), keyStart, keyEnd, outcome.Phase,
         RecordingSpinner);
  } catch (const Failure&) {
    outcome.Failed = true;
    outcome.Error = ErrorNumber;
    outcome.Line = ErrorLine;
    outcome.Statement = FailedStatement.Number;
  }
  outcome.Draws = SpinnerDraws;
  for (size_t i = 0; i < lines.size(); ++i) {
    outcome.Records.emplace_back(RecordText(TableRecord(table, static_cast<int32_t>(i + 1))));
  }
  SpinnerFails = false;
  return outcome;
}

void ExpectSameOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.Failed, want.Failed);
  EXPECT_EQ(got.Error, want.Error);
  EXPECT_EQ(got.Line, want.Line);
  EXPECT_EQ(got.Statement, want.Statement);
  EXPECT_EQ(got.Phase, want.Phase);
  EXPECT_EQ(got.Draws, want.Draws);
  EXPECT_EQ(got.Records, want.Records);
}

// A list line: a name that tells the records apart, the key at column 69.
std::string Line(int id, const std::string& key) {
  std::string line = "record " + std::to_string(id);
  line.resize(68, ' ');
  return line + key;
}

std::vector<std::string> Lines(const std::vector<std::string>& keys) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < keys.size(); ++i) lines.push_back(Line(static_cast<int>(i + 1), keys[i]));
  return lines;
}

// The lines as the table holds them: blank-filled to 78 characters.
std::vector<std::string> Stored(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (std::string line : lines) {
    line.resize(RecordLength, ' ');
    records.push_back(line);
  }
  return records;
}

std::string Padded(std::string key) {
  key.resize(9, ' ');
  return key;
}

TEST(SortRecords, FixedListsAsTheExchangeSortLeavesThem) {
  struct Case {
    const char* Label;
    std::vector<std::string> Keys;
    int16_t Error;  // the failure expected, or 0
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one record: no pass, not even its key is read", {"1E400"}, 0},
      {"two records", {"2", "1"}, 0},
      {"the example list", {"146.520", "27.255", "462.550"}, 0},
      {"already in order", {"1", "2", "3", "4", "5"}, 0},
      {"descending", {"9", "7", "5", "3", "1", "-1"}, 0},
      {"equal values keep their order", {"1.4652E2", "146.52", "5", "0146.52", "146.520"}, 0},
      {"minus and plus zero are equal", {"-0", "0", "-1E-400", "1E-400", "0"}, 0},
      // Doubles that differ only in their lowest bits, out of order after pass 1.
      {"tiny values apart in their last bits",
       {"1E-321", "2E-321", "5E-324", "1E-321", "5E-324"},
       0},
      {"record 2 is read before record 1", {"32768%", "1E400", "1"}, 6},
      {"record 1 before record 3", {"1E400", "1", "32768%"}, 6},
      {"failing key at the end after exchanges", {"9", "8", "7", "6", "-&H1F"}, 13},
      {"failing key in the middle", {"5", "4", "\n\r&H1F", "2"}, 13},
      {"LF or tab alone before &H1F", {"40", "\n&H1F", "\t&H1F", "30"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::vector<std::string> lines = Lines(c.Keys);
    const Outcome want = RunSort(ExchangeSort, lines);
    ExpectSameOutcome(RunSort(SortRecords, lines), want);
    EXPECT_EQ(want.Error, c.Error);
    if (c.Error != 0) {
      EXPECT_EQ(want.Line, 108);
      EXPECT_EQ(want.Draws, std::vector<int16_t>{1});  // pass 1 was drawn
    } else {
      EXPECT_EQ(want.Draws.size(), c.Keys.size() < 2 ? 0 : c.Keys.size() - 1);
    }
  }
}

TEST(SortRecords, EqualValuesInFileOrderAndBlankKeysBetweenSigns) {
  // A line too short to reach column 69 has a blank key: value 0.
  const std::vector<std::string> lines = {Line(1, "146.520"),  "short line 2",   Line(3, "-3.5"),
                                          Line(4, "1.4652E2"), "short line 5",   Line(6, "0"),
                                          Line(7, "-0.5"),     Line(8, "146.52")};
  const Outcome outcome = RunSort(SortRecords, lines);
  ASSERT_FALSE(outcome.Failed);
  std::vector<std::string> names;
  for (const std::string& record : outcome.Records) names.push_back(record.substr(0, 12));
  EXPECT_EQ(names, (std::vector<std::string>{"record 3    ", "record 7    ", "short line 2",
                                             "short line 5", "record 6    ", "record 1    ",
                                             "record 4    ", "record 8    "}));
  EXPECT_EQ(outcome.Draws, (std::vector<int16_t>{1, 2, 3, 4, 1, 2, 3}));
  EXPECT_EQ(outcome.Phase, 4);
}

TEST(SortRecords, SpinnerFailureAtTheFirstPassComesBeforeAnyKey) {
  // A spinner draw that fails: 5 at the draw, tag 106, before the
  // failing key of record 2 is read and before the phase moves.
  const std::vector<std::string> lines = Lines({"1", "1E400", "3"});
  const Outcome want = RunSort(ExchangeSort, lines, true);
  const Outcome got = RunSort(SortRecords, lines, true);
  ExpectSameOutcome(got, want);
  EXPECT_EQ(got.Error, 5);
  EXPECT_EQ(got.Line, 106);
  EXPECT_EQ(got.Phase, 1);
  EXPECT_EQ(got.Records, Stored(lines));  // untouched
  // One record: no pass, no draw, no failure.
  const Outcome single = RunSort(SortRecords, Lines({"1"}), true);
  EXPECT_FALSE(single.Failed);
  EXPECT_TRUE(single.Draws.empty());
}

TEST(SortRecords, BadKeyColumnsFailWithFiveAtTheComparison) {
  for (const auto& [start, end] : {std::pair<int16_t, int16_t>{69, 68}, {0, 9}}) {
    const std::vector<std::string> lines = Lines({"2", "1"});
    const Outcome want = RunSort(ExchangeSort, lines, false, start, end);
    ExpectSameOutcome(RunSort(SortRecords, lines, false, start, end), want);
    EXPECT_EQ(want.Error, 5);
    EXPECT_EQ(want.Line, 108);
  }
}

// A random key: mostly numbers of the list's usual form, with duplicates in
// several notations, blank keys, odd notations and, at `failRate`, keys that fail.
std::string RandomKey(std::mt19937& random, double failRate) {
  static const char* const odd[] = {
      "146.520", "146.52", "0146.52", "1.4652E2", "27.255", "-3.5", "0",      "-0",     "",
      "&H1F",    "31",     "1E-400",  "-1E-400",  "&HFFFF", "-1",   ".5",     "5-3",    "12AB",
      "\n&H1F",  "1 2",    "- 5",     "&HFFFF&",  "1E3",    "1D2",  "1E-321", "2E-321", "5E-324"};
  static const char* const failing[] = {"32768%", "1E400", "-&H1F", "1.5%", "\n\r&H1F", "1E400%"};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (unit(random) < failRate) return failing[random() % std::size(failing)];
  if (random() % 3 == 0) return odd[random() % std::size(odd)];
  char key[16];
  std::snprintf(key, sizeof key, "%.3f", static_cast<double>(random() % 2000000) / 1000.0 - 100.0);
  return key;
}

// Seeds 1 to 80, a run of SeedsPerShard to each shard so that CTest can run the
// shards side by side. Every run holds a few of each failure rate and one seed
// that is also sorted with a failing spinner.
constexpr unsigned RandomSeeds = 80;
constexpr unsigned SeedsPerShard = 10;

// The list of a seed: up to 600 lines (seeds 1 to 8: seed - 1 lines), with
// failing keys at a rate that depends on the seed, and some lines that stop
// short of the key columns.
std::vector<std::string> RandomList(unsigned seed) {
  const double failRates[] = {0.0, 0.0, 0.001, 0.01};
  std::mt19937 random(seed);
  const size_t count = seed <= 8 ? seed - 1 : random() % 601;
  const double failRate = failRates[seed % 4];
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    const std::string key = RandomKey(random, failRate);
    lines.push_back(random() % 50 == 0 ? "short " + std::to_string(i)
                                       : Line(static_cast<int>(i + 1), key));
  }
  return lines;
}

class RandomLists : public testing::TestWithParam<unsigned> {};

TEST_P(RandomLists, SortRecordsMatchesTheExchangeSort) {
  const unsigned first = GetParam() * SeedsPerShard + 1;
  for (unsigned seed = first; seed < first + SeedsPerShard; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<std::string> lines = RandomList(seed);
    ExpectSameOutcome(RunSort(SortRecords, lines), RunSort(ExchangeSort, lines));
    if (seed % 10 == 0)
      ExpectSameOutcome(RunSort(SortRecords, lines, true), RunSort(ExchangeSort, lines, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomLists, testing::Range(0u, RandomSeeds / SeedsPerShard));

TEST(RandomLists, FailingListsAreAmongThem) {
  // The shards meet failing lists, not only clean ones: a list of two or more
  // records fails when one of its keys does, as every key is read in pass 1.
  int failing = 0;
  for (unsigned seed = 1; seed <= RandomSeeds; ++seed) {
    const std::vector<std::string> lines = RandomList(seed);
    if (lines.size() < 2) continue;
    const bool fails = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      Record record;
      StoreRecord(line, record);
      ResetErrorState();
      try {
        ParseNumber(ExtractKey(record, KeyStart, KeyEnd - KeyStart));
        return false;
      } catch (const Failure&) {
        return true;
      }
    });
    if (fails) ++failing;
  }
  EXPECT_GT(failing, 5);
}

TEST(SortRecords, FullSixteenBitTable) {
  // 32,767 records: far past the table's first 500, too many for the exchange
  // sort itself; the order is held against a stable sort by value instead.
  std::mt19937 random(99);
  std::vector<std::string> lines;
  std::vector<std::pair<double, int>> expected;
  for (int i = 0; i < INT16_MAX; ++i) {
    const std::string key = RandomKey(random, 0.0);
    lines.push_back(Line(i + 1, key));
    expected.emplace_back(ParseNumber(Padded(key)), i);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const Outcome outcome = RunSort(SortRecords, lines);
  ASSERT_FALSE(outcome.Failed);
  const std::vector<std::string> records = Stored(lines);
  ASSERT_EQ(outcome.Records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(outcome.Records[i], records[static_cast<size_t>(expected[i].second)]) << i;
  }
  ASSERT_EQ(outcome.Draws.size(), static_cast<size_t>(INT16_MAX - 1));
  for (size_t pass = 0; pass < outcome.Draws.size(); ++pass) {
    ASSERT_EQ(outcome.Draws[pass], static_cast<int16_t>(pass % 4 + 1)) << pass;
  }
  EXPECT_EQ(outcome.Phase, (INT16_MAX - 1) % 4 + 1);
}

}  // namespace
