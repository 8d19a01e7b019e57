// The channel operations on real files: numbers and modes, names without regard to
// case, the failures of open, the deferred cut and the 512-byte blocks of writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "failure/errors.h"
#include "tests/records/channel_support.h"

namespace {

TEST_F(ChannelTest, ChannelNumbersOutsideTheRangeAndChannelsNotOpen) {
  WriteWholeFile(Dir.Path("freq.txt"), "a\r\n");
  const std::string list = Dir.Path("freq.txt");
  for (int16_t channel : {0, 256, -1}) {
    EXPECT_EQ(RaisedBy([&] { OpenChannel(list, channel, ChannelMode::ForReading); }), 52);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(list, channel, ChannelMode::ForWriting); }), 52);
    EXPECT_EQ(RaisedBy([&] { CloseChannel(channel); }), 52);
  }
  EXPECT_EQ(RaisedBy([] { AtEndOfData(3); }), 52);
  EXPECT_EQ(RaisedBy([] { ReadTextLine(3); }), 52);
  EXPECT_EQ(RaisedBy([] { WriteTextLine(3, "x"); }), 52);
  EXPECT_EQ(RaisedBy([] { CloseChannel(3); }), 0);  // not open: ignored
  EXPECT_FALSE(AnyChannelOpen());

  EXPECT_EQ(RaisedBy([&] { OpenChannel(list, 255, ChannelMode::ForReading); }), 0);
  EXPECT_TRUE(AnyChannelOpen());
  EXPECT_EQ(TextOf(ReadTextLine(255)), "a");
  CloseChannel(255);
  EXPECT_FALSE(AnyChannelOpen());
}

TEST_F(ChannelTest, ChannelUsedAgainstItsModeIsRefused) {
  WriteWholeFile(Dir.Path("freq.txt"), "a\r\n");
  OpenChannel(Dir.Path("freq.txt"), 1, ChannelMode::ForReading);
  OpenChannel(Dir.Path("freq.bak"), 2, ChannelMode::ForWriting);
  EXPECT_EQ(RaisedBy([] { WriteTextLine(1, "x"); }), 75);
  EXPECT_EQ(RaisedBy([] { AtEndOfData(2); }), 75);
  EXPECT_EQ(RaisedBy([] { ReadTextLine(2); }), 75);
  EXPECT_EQ(TextOf(ReadTextLine(1)), "a");
}

TEST_F(ChannelTest, FileAlreadyOpen) {
  WriteWholeFile(Dir.Path("freq.txt"), "a\r\nb\r\n");
  WriteWholeFile(Dir.Path("other.txt"), "o\r\n");
  ASSERT_EQ(mkdir(Dir.Path("sub").c_str(), 0777), 0);
  OpenChannel(Dir.Path("freq.txt"), 1, ChannelMode::ForReading);
  OpenChannel(Dir.Path("freq.bak"), 2, ChannelMode::ForWriting);

  // The channel itself is in use, whatever the file.
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("other.txt"), 1, ChannelMode::ForReading); }), 55);
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("other.bak"), 2, ChannelMode::ForWriting); }), 55);
  // The same file, under another case of its name or another path to it.
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("FREQ.BAK"), 3, ChannelMode::ForWriting); }), 55);
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("sub/../Freq.Bak"), 3, ChannelMode::ForWriting); }),
            55);
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("Freq.Txt"), 3, ChannelMode::ForWriting); }), 55);
  EXPECT_FALSE(FileExists(Dir.Path("FREQ.BAK")));

  // Reading a file twice is no conflict.
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("FREQ.TXT"), 3, ChannelMode::ForReading); }), 0);
  EXPECT_EQ(TextOf(ReadTextLine(3)), "a");
  // The refusals left the open channels as they were.
  EXPECT_EQ(TextOf(ReadTextLine(1)), "a");
  WriteTextLine(2, "kept");
  CloseAllChannels();
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), "kept\r\n");
}

TEST_F(ChannelTest, NamesWithoutRegardToCase) {
  WriteWholeFile(Dir.Path("freq.txt"), "list\r\n");
  WriteWholeFile(Dir.Path("freq.bak"), "old\r\n");
  OpenChannel(Dir.Path("FREQ.TXT"), 1, ChannelMode::ForReading);
  EXPECT_EQ(TextOf(ReadTextLine(1)), "list");
  // An existing file is written under any case of its name; a new one is made
  // with the name as written.
  OpenChannel(Dir.Path("Freq.BAK"), 2, ChannelMode::ForWriting);
  OpenChannel(Dir.Path("New.Bak"), 3, ChannelMode::ForWriting);
  WriteTextLine(2, "two");
  WriteTextLine(3, "three");
  CloseAllChannels();
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), "two\r\n");
  EXPECT_FALSE(FileExists(Dir.Path("Freq.BAK")));
  EXPECT_EQ(ReadWholeFile(Dir.Path("New.Bak")), "three\r\n");
}

TEST_F(ChannelTest, InputPastEndOfFile) {
  WriteWholeFile(Dir.Path("empty.txt"), "");
  WriteWholeFile(Dir.Path("one.txt"), "a\r\n");
  WriteWholeFile(Dir.Path("ctrlz.txt"), "\x1a\r\n");
  OpenChannel(Dir.Path("empty.txt"), 1, ChannelMode::ForReading);
  OpenChannel(Dir.Path("one.txt"), 2, ChannelMode::ForReading);
  OpenChannel(Dir.Path("ctrlz.txt"), 3, ChannelMode::ForReading);
  EXPECT_EQ(RaisedBy([] { ReadTextLine(1); }), 62);
  EXPECT_EQ(TextOf(ReadTextLine(2)), "a");
  EXPECT_EQ(RaisedBy([] { ReadTextLine(2); }), 62);
  EXPECT_EQ(RaisedBy([] { ReadTextLine(3); }), 62);
  // The end, once met, stays.
  EXPECT_TRUE(AtEndOfData(1));
  EXPECT_TRUE(AtEndOfData(2));
  EXPECT_TRUE(AtEndOfData(3));
  EXPECT_EQ(RaisedBy([] { ReadTextLine(3); }), 62);
}

struct OpenCase {
  const char* Name;
  std::function<void(const ScratchDir&)> Setup;
  const char* FileName;
  ChannelMode Mode;
  int16_t Expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.Name; }

class OpenFailureTest : public ChannelTest, public ::testing::WithParamInterface<OpenCase> {};

void MakeDirectory(const ScratchDir& dir) {
  ASSERT_EQ(mkdir(dir.Path("freq.bak").c_str(), 0777), 0);
}
void MakeListFile(const ScratchDir& dir) { WriteWholeFile(dir.Path("freq.txt"), "a\r\n"); }
void MakeReadOnlyBackup(const ScratchDir& dir) {
  WriteWholeFile(dir.Path("freq.bak"), "old\r\n");
  ASSERT_EQ(chmod(dir.Path("freq.bak").c_str(), 0444), 0);
}

TEST_P(OpenFailureTest, RaisesTheMappedNumber) {
  const OpenCase& c = GetParam();
  c.Setup(Dir);
  const std::string before = ReadWholeFile(Dir.Path("freq.bak"));
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path(c.FileName), 4, c.Mode); }), c.Expected);
  EXPECT_EQ(AnyChannelOpen(), c.Expected == 0);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), before);  // nothing changed on disk
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenCase{"MissingFile", MakeListFile, "missing.txt", ChannelMode::ForReading, 53},
        OpenCase{"MissingDirectoryForReading", MakeListFile, "nodir/freq.txt",
                 ChannelMode::ForReading, 76},
        OpenCase{"MissingDirectoryForWriting", MakeListFile, "nodir/freq.bak",
                 ChannelMode::ForWriting, 76},
        OpenCase{"FileOnTheWay", MakeListFile, "freq.txt/freq.bak", ChannelMode::ForWriting, 76},
        OpenCase{"DirectoryForReading", MakeDirectory, "freq.bak", ChannelMode::ForReading, 75},
        OpenCase{"DirectoryForWriting", MakeDirectory, "FREQ.BAK", ChannelMode::ForWriting, 75},
        // Holds for root too: the owner-write bit is the read-only attribute.
        OpenCase{"ReadOnlyBackup", MakeReadOnlyBackup, "freq.bak", ChannelMode::ForWriting, 75},
        OpenCase{"ReadOnlyFileReads", MakeReadOnlyBackup, "freq.bak", ChannelMode::ForReading, 0}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(ChannelTest, MissingDirectoryCreatesNothing) {
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("nodir/freq.bak"), 2, ChannelMode::ForWriting); }),
            76);
  EXPECT_FALSE(FileExists(Dir.Path("nodir")));
}

// Only a regular file is a list file: a device is refused before it is
// opened, for reading and for writing. The devices are made here, never the
// machine's own.
TEST_F(ChannelTest, DevicesAreRefused) {
  if (!CanMakeDevices()) GTEST_SKIP() << "makes devices in its scratch directory: needs root";
  ASSERT_EQ(mkdir(Dir.Path("dev").c_str(), 0755), 0);
  MakeDevice(Dir.Path("dev/null"), Device::Null);
  MakeDevice(Dir.Path("dev/zero"), Device::Zero);
  for (const std::string& device :
       {Dir.Path("dev/null"), Dir.Path("DEV/NULL"), Dir.Path("dev/zero")}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(device, 1, ChannelMode::ForReading); }), 75);
    EXPECT_EQ(RaisedBy([&] { OpenChannel(device, 1, ChannelMode::ForWriting); }), 75);
    EXPECT_FALSE(AnyChannelOpen());
  }
}

// The file open for reading is not opened for writing by another name, over a
// hard or a symbolic link: the first write would cut it under its reader.
TEST_F(ChannelTest, TheFileBeingReadIsNotOpenedForWritingByAnotherName) {
  WriteWholeFile(Dir.Path("freq.txt"), "list\r\n");
  ASSERT_EQ(link(Dir.Path("freq.txt").c_str(), Dir.Path("hard.bak").c_str()), 0);
  ASSERT_EQ(symlink("freq.txt", Dir.Path("soft.bak").c_str()), 0);
  OpenChannel(Dir.Path("freq.txt"), 1, ChannelMode::ForReading);
  for (const char* other : {"hard.bak", "soft.bak"}) {
    EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path(other), 2, ChannelMode::ForWriting); }), 75)
        << other;
  }
  // Read twice, it is no conflict.
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("hard.bak"), 2, ChannelMode::ForReading); }), 0);
  EXPECT_EQ(TextOf(ReadTextLine(1)), "list");
  CloseAllChannels();
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.txt")), "list\r\n");
}

// The old content stays until the first block is written out, and a full buffer
// is written only when a further byte is to go in.
TEST_F(ChannelTest, CutAndBlocksWaitForTheFirstWriteOut) {
  const std::string old(1000, 'o');
  WriteWholeFile(Dir.Path("freq.bak"), old);
  OpenChannel(Dir.Path("freq.bak"), 1, ChannelMode::ForWriting);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), old);

  const std::string first = std::string(510, 'a') + "\r\n";  // exactly one block
  WriteTextLine(1, std::string(510, 'a'));
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), old);

  WriteTextLine(1, "b");
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), first);

  CloseChannel(1);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), first + "b\r\n");
}

TEST_F(ChannelTest, CloseWithNothingWrittenEmptiesTheFile) {
  WriteWholeFile(Dir.Path("freq.bak"), "old\r\n");
  OpenChannel(Dir.Path("freq.bak"), 1, ChannelMode::ForWriting);
  CloseChannel(1);
  EXPECT_EQ(ReadWholeFile(Dir.Path("freq.bak")), "");
}

}  // namespace
