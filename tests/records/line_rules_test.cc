// The list's line rules on bytes in memory, handed in blocks of any size: the
// same lines come out wherever a block ends; and the match of a byte stream
// against records written as CR LF lines.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/line_rules.h"
#include "records/record.h"

namespace {

// The stream the reader serves, and the size of the blocks it hands in.
std::string Stream;
size_t Served = 0;
size_t BlockSize = LineBlockSize;

size_t ReadFromStream(LineBlock& block) {
  const size_t count = std::min(BlockSize, Stream.size() - Served);
  std::memcpy(block.Bytes, Stream.data() + Served, count);
  Served += count;
  return count;
}

// Every line the rules take from `bytes` in blocks of `blockSize`.
std::vector<std::string> LinesOf(const std::string& bytes, size_t blockSize) {
  Stream = bytes;
  Served = 0;
  BlockSize = blockSize;
  LineBlock block;
  std::vector<std::string> lines;
  LineText line;
  while (!AtEndOfLines(block, ReadFromStream)) {
    if (!TakeLine(block, ReadFromStream, line)) break;
    lines.emplace_back(LineTextView(line));
  }
  // At the end no usable byte is left, and none is taken.
  EXPECT_FALSE(TakeLine(block, ReadFromStream, line));
  return lines;
}

struct LinesCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
};

const std::string Letters78(78, 'k');

const LinesCase LinesCases[] = {
    {"CrLfLfAndCrEachEndALine", std::string("a\r\nb\nc\rd"), {"a", "b", "c", "d"}},
    {"LfThenCrAreTwoEnds", std::string("a\n\rb"), {"a", "", "b"}},
    {"NulsAreDroppedAlsoBeforeTheLf", std::string("a\0b\r\0\0\nc", 9), {"ab", "c"}},
    {"CtrlZEndsTheData",
     std::string("a\r\nb\x1A"
                 "c\r\n"),
     {"a", "b"}},
    {"ALongerLineKeeps78", Letters78 + "tail\r\nb\r\n", {Letters78, "b"}},
    {"UsualLines", Letters78 + "\r\n" + Letters78 + "\n", {Letters78, Letters78}},
    // 78 characters with a line end inside its last columns: two lines, not one.
    {"LfInColumn65",
     std::string(64, 'a') + "\n" + std::string(13, 'b') + "\n",
     {std::string(64, 'a'), std::string(13, 'b')}},
    {"CrInColumn70",
     std::string(69, 'a') + "\r" + std::string(8, 'b') + "\r\n",
     {std::string(69, 'a'), std::string(8, 'b')}},
    {"NulInColumn66",
     std::string(65, 'a') + std::string(1, '\0') + std::string(12, 'b') + "\r\n",
     {std::string(65, 'a') + std::string(12, 'b')}},
    {"CtrlZInColumn68",
     std::string(67, 'a') + "\x1A" + std::string(10, 'b') + "\r\n",
     {std::string(67, 'a')}},
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.Name; }

class LineRules : public testing::TestWithParam<LinesCase> {};

TEST_P(LineRules, TheSameLinesWhereverABlockEnds) {
  const LinesCase& c = GetParam();
  for (const size_t blockSize : {size_t{512}, size_t{1}, size_t{2}, size_t{7}, size_t{79}}) {
    EXPECT_EQ(LinesOf(c.Bytes, blockSize), c.Lines) << "blocks of " << blockSize;
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, LineRules, testing::ValuesIn(LinesCases),
                         [](const testing::TestParamInfo<LinesCase>& c) {
                           return std::string(c.param.Name);
                         });

// Three records and their lines as written.
struct Written {
  Record Records[3];
  std::string Bytes;
  Written() {
    for (int i = 0; i < 3; ++i) {
      StoreRecord(std::string(1, static_cast<char>('a' + i)) + " line", Records[i]);
      Bytes += std::string(RecordText(Records[i])) + "\r\n";
    }
  }
};

bool Matches(const Written& written, const std::string& bytes, size_t pieceSize) {
  LinesMatch match;
  match.Records = written.Records;
  match.Count = 3;
  for (size_t at = 0; at < bytes.size(); at += pieceSize) {
    MatchLines(match, bytes.data() + at, std::min(pieceSize, bytes.size() - at));
  }
  return MatchedAllLines(match);
}

TEST(LinesMatch, OnlyTheRecordsAsCrLfLinesMatch) {
  const Written written;
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Matches;
  };
  std::string column78 = written.Bytes;
  column78[77] = 'X';  // the last column of the first line
  std::string lfOnly = written.Bytes;
  lfOnly.erase(78, 1);
  const Case cases[] = {
      {"as written", written.Bytes, true},
      {"column 78 changed", column78, false},
      {"an LF for a CR LF", lfOnly, false},
      {"a line short", written.Bytes.substr(0, 160), false},
      {"a byte short", written.Bytes.substr(0, written.Bytes.size() - 1), false},
      {"a byte more", written.Bytes + "\r", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    for (const size_t pieceSize : {size_t{65536}, size_t{1}, size_t{79}, size_t{81}}) {
      EXPECT_EQ(Matches(written, c.Bytes, pieceSize), c.Matches)
          << c.Name << ", pieces of " << pieceSize;
    }
  }
  LinesMatch none;  // no records: only an empty stream matches
  EXPECT_TRUE(MatchedAllLines(none));
  MatchLines(none, "\r\n", 2);
  EXPECT_FALSE(MatchedAllLines(none));
}

// The whole-line step compares many bytes at once: a change in any one of a
// line's 80 bytes, wherever it falls among them, is a difference.
TEST(LinesMatch, EveryByteOfALineCounts) {
  const Written written;
  for (size_t column = 0; column < RecordLength + 2; ++column) {
    std::string changed = written.Bytes;
    changed[RecordLength + 2 + column] ^= 0x20;  // in the second line
    EXPECT_FALSE(Matches(written, changed, 65536)) << "byte " << column + 1 << " changed";
  }
}

}  // namespace
