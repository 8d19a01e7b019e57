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
  for (int step = 0; line.size() < 78; ++step) line += static_cast<char>(0x80 + step * 3 % 0x80);
  return line;
}

// Six lines of 78 characters and CR LF, 480 bytes: the next byte is byte 480 of
// the first block.
const std::string SixRecords = Records({"1", "2", "3", "4", "5", "6"});
const std::string SixLines = SixRecords;
const std::string Text31(31, 'm');  // bytes 480 to 510
const std::string Text30(30, 'm');  // bytes 480 to 509

// `count` lines of nine letters, each ended by an LF alone: 10 bytes a line.
std::string LfLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "abcdefghi\n";
  return lines;
}
// `count` times `line` and an LF.
std::string LfLinesOf(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line + "\n";
  return lines;
}
std::string LfRecords(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) records += AsRecord("abcdefghi");
  return records;
}

struct ListCase {
  const char* Name;
  std::string List;
  std::string Backup;  // what the backup held before
  std::string Expected;
  // For the cases at a block end: the offset of the block end, and the list's
  // bytes just before and after it (only the one before when the list ends there).
  size_t BlockEnd = 0;
  std::string AroundBlockEnd = {};
  // The number the load fails with: 62 for text after a Ctrl-Z, which would
  // be entries dropped unseen; the backup then holds what was loaded before.
  int Raised = 0;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.Name; }

std::vector<ListCase> ListCases() {
  const std::string endsInLf = std::string(77, 'r') + "\n";
  const std::string x78(78, 'x');
  return {
      // Lists with CR LF or CR line ends.
      {"ExactLinesComeBackUnchanged", WithCrLf({FullLine('a'), FullLine('b'), FullLine('c')}), "",
       WithCrLf({FullLine('a'), FullLine('b'), FullLine('c')})},
      {"ShortLongAndUnterminatedLines", "abc\r\n" + std::string(1500, 'x') + "\r\n\r\nlast", "",
       Records({"abc", x78, "", "last"})},
      // A Ctrl-Z ends the data where only the padding of old tools follows it
      // (more Ctrl-Z, NUL, CR, LF, TAB, blanks); anything else after it is 62.
      {"CtrlZThenPadding", Bytes("abc\r\n\x1a\x1a\0\r\n\t  "), "", Records({"abc"})},
      {"CtrlZInsideALineThenALineEnd", "abc\x1a\r\n", "", Records({"abc"})},
      {"CtrlZAtTheStart",
       "\x1a"
       "abc\r\n",
       "", "", 0, "", 62},
      {"CtrlZAfterTheLineEnd",
       "abc\r\n\x1a"
       "def\r\n",
       "", Records({"abc"}), 0, "", 62},
      {"CtrlZInsideALine",
       "abc\x1a"
       "def\r\nghi\r\n",
       "", Records({"abc"}), 0, "", 62},
      {"LoneCrEndsALine", "abc\rdef\r\n", "", Records({"abc", "def"})},
      {"CrCrLfGivesABlankRecord", "abc\r\r\ndef\r\n", "", Records({"abc", "", "def"})},
      {"NulsVanish", Bytes("a\0b\0\r\n\0\0\0\r\nc\0"), "", Records({"ab", "", "c"})},
      {"OnlyNulsGiveABlankRecord", Bytes("\0\0\0"), "", Records({""})},
      {"EmptyListEmptiesTheBackup", "", "old content\r\n", ""},
      {"LongerBackupIsCut", "a\r\n", std::string(5000, 'o'), Records({"a"})},
      // Lines of 78 characters, as a sorted list has them, beside ones that
      // differ from them in one byte.
      {"RecordLinesAcrossBlocks", Records({x78, x78, x78, x78, x78, x78, x78, x78}), "",
       Records({x78, x78, x78, x78, x78, x78, x78, x78})},
      {"RecordLineEndedByALoneCr", "1\r\n" + x78 + "\r" + x78 + "\r\n", "",
       Records({"1", x78, x78})},
      {"RecordLineWithANulAtItsEnd", "1\r\n" + std::string(77, 'x') + '\0' + "\r\n", "",
       Records({"1", std::string(77, 'x')})},
      {"RecordLineWithACtrlZ",
       "1\r\n" + std::string(40, 'x') + "\x1a" + std::string(37, 'x') + "\r\n", "",
       Records({"1", std::string(40, 'x')}), 0, "", 62},
      {"RecordLineWithALfIsTwoLines",
       "1\r\n" + std::string(40, 'x') + "\n" + std::string(37, 'x') + "\r\n", "",
       Records({"1", std::string(40, 'x'), std::string(37, 'x')})},

      // LF lines with a CR among them, in the first block: a CR, an LF and a
      // CR LF each end a line wherever they stand, and no record keeps one.
      {"LfLinesThenACrLfLine", LfLines(10) + "end\r\n", "", LfRecords(10) + Records({"end"})},
      {"CrLfAfterLfLinesEndsAnEmptyLine", LfLines(50) + "\r\n", "", LfRecords(50) + Records({""})},
      {"LfThenALoneCrEachEndALine", "ab\ncd\ref\r\n", "", Records({"ab", "cd", "ef"})},
      {"LfCrIsTwoLineEnds", "ab\n\rcd\r\n", "", Records({"ab", "", "cd"})},
      {"LfCrCrIsThreeLineEnds", "ab\n\r\rcd\r\n", "", Records({"ab", "", "", "cd"})},
      {"LfNulCrIsTwoLineEnds", Bytes("ab\n\0\rcd"), "", Records({"ab", "", "cd"})},
      {"LfListWithALoneCr", "a\nb\rc\n", "", Records({"a", "b", "c"})},
      // The first LF lies in the third block, and so does a CR.
      {"LongFirstLineThenALoneCr", std::string(1500, 'x') + "\nab\rcd\n", "",
       Records({x78, "ab", "cd"})},

      // An LF, then CR LF: two line ends, an empty line between them.
      {"LfInColumn78ThenCrLf", Records({endsInLf, "second"}), "",
       Records({std::string(77, 'r'), "", "second"})},
      {"LfCrLfIsTwoLineEnds", "ab\n\r\ncd\r\n", "", Records({"ab", "", "cd"})},
      {"LfCrNulsLfIsTwoLineEnds", Bytes("ab\n\r\0\0\ncd\r\n"), "", Records({"ab", "", "cd"})},
      {"LfCrLfPastColumn78IsTwoLineEnds", std::string(100, 'x') + "\n\r\nnext\r\n", "",
       Records({x78, "", "next"})},
      {"CrNulsLfIsOneLineEnd", Bytes("ab\r\0\0\ncd\r\0\n"), "", Records({"ab", "cd"})},
      {"CrNulsThenAByteEndsTheLineBeforeIt", Bytes("ab\r\0\0cd\n"), "", Records({"ab", "cd"})},

      // Lists with LF line ends.
      {"LfListShortLines", LfLines(10), "", LfRecords(10)},
      {"LfListLongLines", std::string(100, 'x') + "\n" + std::string(79, 'y') + "\nz\n", "",
       Records({x78, std::string(78, 'y'), "z"})},
      {"LfListWithCrLfAndLoneCrLinesFurtherOn", LfLines(52) + "crlf\r\nlone\rlast\n", "",
       LfRecords(52) + Records({"crlf", "lone", "last"})},
      {"LfListLfCrFurtherOnIsTwoLineEnds", LfLines(52) + "a\n\rb\n", "",
       LfRecords(52) + Records({"a", "", "b"})},
      {"LfListNulsAndCtrlZ",
       Bytes("a\0b\n\0\nc\0\x1a"
             "d\n"),
       "", Records({"ab", "", "c"}), 0, "", 62},
      {"LfListCrAfterCtrlZDoesNotCount",
       "a\nb\n\x1a"
       "c\r\n",
       "", Records({"a", "b"}), 0, "", 62},
      {"LfListLastLineWithoutLineEnd", "a\nb", "", Records({"a", "b"})},
      {"LfListFirstLineLongerThanABlock", std::string(1500, 'x') + "\nnext\nlast", "",
       Records({x78, "next", "last"})},

      // Byte 511 is the last of the first block, 512 the first of the refill.
      {"CrAtBlockEndThenAByteOfTheNextLine", SixLines + Text31 + "\rZnext\r\n", "",
       SixRecords + Records({Text31, "Znext"}), 512, "\rZ"},
      {"CrAtBlockEndThenLf", SixLines + Text31 + "\r\nnext\r\n", "",
       SixRecords + Records({Text31, "next"}), 512, "\r\n"},
      {"LfAtBlockEndThenCr", SixLines + Text31 + "\n\rtail\r\n", "",
       SixRecords + Records({Text31, "", "tail"}), 512, "\n\r"},
      {"LfCrAtBlockEndThenLf", SixLines + Text30 + "\n\r\nnext\r\n", "",
       SixRecords + Records({Text30, "", "next"}), 512, "\r\n"},
      {"CrAtBlockEndThenNulAndLf", SixLines + Text31 + Bytes("\r\0\nnext\r\n"), "",
       SixRecords + Records({Text31, "next"}), 512, Bytes("\r\0")},
      {"CrAtBlockEndThenEndOfFile", SixLines + Text31 + "\r", "", SixRecords + Records({Text31}),
       512, "\r"},
      {"LineEndsWithTheBlock", SixLines + Text30 + "\r\nnext\r\n", "",
       SixRecords + Records({Text30, "next"}), 512, "\nn"},
      // A line of 78 characters begun in the first block: the rest, in the
      // second, is not always the rest of such a line.
      {"RecordLineRunsOnPastColumn78", SixLines + std::string(78, 'x') + "y\r\nnext\r\n", "",
       SixRecords + Records({x78, "next"}), 512, "xx"},
      {"RecordLineWithACrInTheNextBlock",
       SixLines + std::string(40, 'x') + "\r" + std::string(37, 'x') + "\r\n", "",
       SixRecords + Records({std::string(40, 'x'), std::string(37, 'x')}), 512, "xx"},
      {"PartOfALineEndsTheList", SixLines + std::string(32, 'x'), "",
       SixRecords + Records({std::string(32, 'x')}), 512, "x"},
      {"CtrlZFirstInTheNextBlock",
       SixLines + Text30 +
           "\r\n\x1a"
           "after\r\n",
       "", SixRecords + Records({Text30}), 512, "\n\x1a", 62},
      {"CtrlZThenPaddingAcrossTheBlockEnd", SixLines + Text30 + "\r\n\x1a" + std::string(600, ' '),
       "", SixRecords + Records({Text30}), 512, "\n\x1a"},
      {"CtrlZThenPaddingThenTextInTheNextBlock", SixLines + "\x1a" + std::string(100, ' ') + "x",
       "", SixRecords, 0, "", 62},
      // An LF list: byte 1023 ends the second block.
      {"LfListCrAtBlockEndThenLf", LfLines(102) + "mmm\r\nnext\n", "",
       LfRecords(102) + Records({"mmm", "next"}), 1024, "\r\n"},
      // Lines of 78 characters and LF: one cut by the block end inside its
      // characters, one whose LF is the first byte of the next block.
      {"LfRecordLinesAcrossBlocks", LfLinesOf(x78, 8), "",
       Records({x78, x78, x78, x78, x78, x78, x78, x78}), 512, "xx"},
      {"LfRecordLineWithItsLfInTheNextBlock",
       LfLinesOf(x78, 5) + std::string(38, 'y') + "\n" + x78 + "\nnext\n", "",
       Records({x78, x78, x78, x78, x78, std::string(38, 'y'), x78, "next"}), 512, "x\n"},
      {"LfListFirstLineEndsInTheSecondBlock", std::string(512, 'x') + "\nnext\n", "",
       Records({x78, "next"}), 512, "x\n"},
  };
}

class ListFileTest : public ChannelTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFileTest, LoadedAndWrittenBack) {
  const ListCase& c = GetParam();
  WriteWholeFile(Dir.Path("freq.txt"), c.List);
  if (!c.Backup.empty()) WriteWholeFile(Dir.Path("freq.bak"), c.Backup);
  if (c.BlockEnd != 0) {
    EXPECT_EQ(c.List.substr(c.BlockEnd - 1, 2), c.AroundBlockEnd) << "the bytes at the block end";
  }
  EXPECT_EQ(RaisedBy([&] { LoadThroughChannels(Dir.Path("freq.txt"), Dir.Path("freq.bak")); }),
            c.Raised);
  // What the channels still buffer reaches the backup as the trap's end closes them.
  RaisedBy([] { CloseAllChannels(); });
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFileTest, ::testing::ValuesIn(ListCases()),
                         [](const auto& test) { return std::string(test.param.Name); });

// A line of 78 characters and its line end is taken in one step once it is known
// to hold no NUL, CR, LF or Ctrl-Z: each of them, in any of its 78 columns, is
// still seen and handled as the byte rules say.
TEST_F(ChannelTest, ASpecialByteInAnyColumnOfA78CharacterLineIsSeen) {
  for (const std::string end : {"\n", "\r\n"}) {
    for (const char special : {'\0', '\n', '\r', '\x1a'}) {
      for (size_t column = 1; column <= 78; ++column) {
        SCOPED_TRACE(testing::Message() << "byte " << int(special) << " in column " << column
                                        << (end == "\n" ? ", LF" : ", CR LF") << " line ends");
        const std::string before(column - 1, 'b'), after(78 - column, 'a');
        std::string expected = AsRecord("1");
        if (special == '\0') {
          expected += AsRecord(before + after) + AsRecord("next");
        } else if (special == '\x1a') {
          if (!before.empty()) expected += AsRecord(before);
        } else if (special == '\r' && column == 78 && end == "\n") {
          expected += AsRecord(before) + AsRecord("next");  // the CR and the LF are one end
        } else {
          expected += AsRecord(before) + AsRecord(after) + AsRecord("next");
        }
        WriteWholeFile(Dir.Path("freq.txt"),
                       "1" + end + before + special + after + end + "next" + end);
        // Text follows a Ctrl-Z: 62, with the lines before it loaded.
        ASSERT_EQ(
            RaisedBy([&] { LoadThroughChannels(Dir.Path("freq.txt"), Dir.Path("freq.bak")); }),
            special == '\x1a' ? 62 : 0);
        RaisedBy([] { CloseAllChannels(); });
        EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), expected);
      }
    }
  }
}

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
