// The list-file line rules, seen the way the job sees them: a list loaded through
// channel 1 and written record by record to channel 2, compared byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/records/channel_support.h"

namespace {

std::string Records(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& line : lines) out += AsRecord(line);
  return out;
}

// 78 characters: letters, a TAB and bytes from 0x80 to 0xFF, all taken unchanged.
std::string FullLine(char first) {
  std::string line(1, first);
  line += "\tkey";
  for (int byte = 0x80; line.size() < 78; byte += 3) line += static_cast<char>(byte);
  return line;
}

// Six lines of 78 characters and CR LF, 480 bytes: the next byte is byte 480 of
// the first block.
const std::string SixRecords = Records({"1", "2", "3", "4", "5", "6"});
const std::string SixLines = SixRecords;
const std::string Text31(31, 'm');  // bytes 480 to 510
const std::string Text30(30, 'm');  // bytes 480 to 509

struct ListCase {
  const char* Name;
  std::string List;
  std::string Backup;  // what the backup held before
  std::string Expected;
  // For the cases at the end of the first block: the list's bytes 511 and 512
  // (only 511 when the list ends there).
  std::string AroundByte512 = {};
};

// Test names and failure messages show the case by its name.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.Name; }

std::vector<ListCase> ListCases() {
  const std::string lfLines =
      "abcdefghi\nabcdefghi\nabcdefghi\nabcdefghi\nabcdefghi\n"
      "abcdefghi\nabcdefghi\nabcdefghi\nabcdefghi\nabcdefghi\n";
  const std::string endsInLf = std::string(77, 'r') + "\n";
  return {
      {"ExactLinesComeBackUnchanged", WithCrLf({FullLine('a'), FullLine('b'), FullLine('c')}), "",
       WithCrLf({FullLine('a'), FullLine('b'), FullLine('c')})},
      {"ShortLongAndUnterminatedLines", "abc\r\n" + std::string(1500, 'x') + "\r\n\r\nlast", "",
       Records({"abc", std::string(78, 'x'), "", "last"})},
      {"CtrlZAtTheStart",
       "\x1a"
       "abc\r\n",
       "", ""},
      {"CtrlZAfterTheLineEnd",
       "abc\r\n\x1a"
       "def\r\n",
       "", Records({"abc"})},
      {"CtrlZInsideALine",
       "abc\x1a"
       "def\r\nghi\r\n",
       "", Records({"abc"})},
      {"LfAloneIsACharacter", lfLines, "", Records({lfLines.substr(0, 78)})},
      {"LoneCrEndsALine", "abc\rdef\r\n", "", Records({"abc", "def"})},
      {"CrCrLfGivesABlankRecord", "abc\r\r\ndef\r\n", "", Records({"abc", "", "def"})},
      {"LfCrStayInTheLine", "ab\n\rcd\r\n", "", Records({"ab\n\rcd"})},
      {"OnlyOneCrAfterAnLfStays", "ab\n\r\rcd\r\n", "", Records({"ab\n\r", "cd"})},
      {"NulsVanish", Bytes("a\0b\0\r\n\0\0\0\r\nc\0"), "", Records({"ab", "", "c"})},
      {"OnlyNulsGiveABlankRecord", Bytes("\0\0\0"), "", Records({""})},
      {"CrAfterLfAndTextEndsTheLine", "ab\ncd\ref\r\n", "", Records({"ab\ncd", "ef"})},
      {"NulBetweenLfAndCrEndsTheLine", Bytes("ab\n\0\rcd"), "", Records({"ab\n", "cd"})},
      // The CR of its line end follows the LF, so the line runs on into the next.
      {"RecordEndingInLfReadAgain", Records({endsInLf, "second"}), "", Records({endsInLf})},
      {"EmptyListEmptiesTheBackup", "", "old content\r\n", ""},
      {"LongerBackupIsCut", "a\r\n", std::string(5000, 'o'), Records({"a"})},
      // Byte 511 is the last of the first block, 512 the first of the refill.
      {"CrAtBlockEndThenAByteOfTheNextLine", SixLines + Text31 + "\rZnext\r\n", "",
       SixRecords + Records({Text31, "Znext"}), "\rZ"},
      {"CrAtBlockEndThenLf", SixLines + Text31 + "\r\nnext\r\n", "",
       SixRecords + Records({Text31, "next"}), "\r\n"},
      {"LfAtBlockEndThenCr", SixLines + Text31 + "\n\rtail\r\n", "",
       SixRecords + Records({Text31 + "\n\rtail"}), "\n\r"},
      {"CrAtBlockEndThenEndOfFile", SixLines + Text31 + "\r", "", SixRecords + Records({Text31}),
       "\r"},
      {"LineEndsWithTheBlock", SixLines + Text30 + "\r\nnext\r\n", "",
       SixRecords + Records({Text30, "next"}), "\nn"},
      {"CtrlZFirstInTheNextBlock",
       SixLines + Text30 +
           "\r\n\x1a"
           "after\r\n",
       "", SixRecords + Records({Text30}), "\n\x1a"},
  };
}

class ListFileTest : public ChannelTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFileTest, LoadedAndWrittenBack) {
  const ListCase& c = GetParam();
  WriteWholeFile(Dir.Path("freq.txt"), c.List);
  if (!c.Backup.empty()) WriteWholeFile(Dir.Path("freq.bak"), c.Backup);
  if (!c.AroundByte512.empty()) {
    EXPECT_EQ(c.List.substr(511, 2), c.AroundByte512) << "the bytes across the block end";
  }
  EXPECT_EQ(RaisedBy([&] { LoadThroughChannels(Dir.Path("freq.txt"), Dir.Path("freq.bak")); }), 0);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFileTest, ::testing::ValuesIn(ListCases()),
                         [](const auto& test) { return std::string(test.param.Name); });

// The second write of the job: the backup is opened again and written over.
TEST_F(ChannelTest, BackupWrittenTwiceHoldsTheSecondContent) {
  WriteWholeFile(Dir.Path("freq.txt"), WithCrLf({"one", "two", "three"}));
  ASSERT_EQ(RaisedBy([&] { LoadThroughChannels(Dir.Path("freq.txt"), Dir.Path("freq.bak")); }), 0);
  ASSERT_EQ(RaisedBy([&] {
              OpenChannel(Dir.Path("freq.bak"), 1, ChannelMode::ForWriting);
              WriteTextLine(1, "three");
              CloseChannel(1);
            }),
            0);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), "three\r\n");
}

// A line of several megabytes gives its first 78 characters, and the reading goes
// on right after its line end.
TEST_F(ChannelTest, VeryLongLineIsCutAndTheNextLineFollows) {
  WriteWholeFile(Dir.Path("freq.txt"), std::string(5 << 20, 'x') + "\r\nnext\r\n");
  std::vector<std::string> lines;
  ASSERT_EQ(RaisedBy([&] {
              OpenChannel(Dir.Path("freq.txt"), 1, ChannelMode::ForReading);
              while (!AtEndOfData(1)) lines.push_back(TextOf(ReadTextLine(1)));
            }),
            0);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(78, 'x'), "next"}));
}

}  // namespace
