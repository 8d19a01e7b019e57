// What a channel knows its file by: the path as given, spelt as on disk, and
// where the name stands, which tells a file already open however it is named.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/records/channel_support.h"

namespace {

TEST_F(ChannelTest, TheChannelsPathIsTheNameAsGivenSpeltAsOnDisk) {
  ASSERT_EQ(mkdir(Dir.Path("BBS").c_str(), 0777), 0);
  WriteWholeFile(Dir.Path("BBS/FREQ.TXT"), "a\r\n");
  ASSERT_EQ(symlink("BBS/FREQ.TXT", Dir.Path("List.Lnk").c_str()), 0);
  struct Case {
    const char* Given;
    ChannelMode Mode;
    const char* Path;
  };
  const Case cases[] = {
      {"bbs/freq.txt", ChannelMode::ForReading, "BBS/FREQ.TXT"},
      {"bbs/./../Bbs/Freq.Txt", ChannelMode::ForReading, "BBS/./../BBS/FREQ.TXT"},
      {"list.lnk", ChannelMode::ForReading, "List.Lnk"},        // the link, as named
      {"bbs/New.Bak", ChannelMode::ForWriting, "BBS/New.Bak"},  // created as written
  };
  for (const Case& c : cases) {
    OpenChannel(Dir.Path(c.Given), 1, c.Mode);
    EXPECT_EQ(ChannelPath(1), Dir.Path(c.Path)) << c.Given;
    CloseChannel(1);
  }
  EXPECT_EQ(RaisedBy([] { ChannelPath(1); }), 52);
}

// Two names that reach one entry of one directory are one name, also through a
// link to the directory; the refusal locks, creates and opens nothing.
TEST_F(ChannelTest, ANameThatReachesAnOpenEntryIsAlreadyOpen) {
  ASSERT_EQ(mkdir(Dir.Path("real").c_str(), 0777), 0);
  ASSERT_EQ(symlink("real", Dir.Path("linked").c_str()), 0);
  OpenChannel(Dir.Path("real/new.bak"), 1, ChannelMode::ForWriting);
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("LINKED/NEW.BAK"), 2, ChannelMode::ForWriting); }),
            55);
  // Beside it, in the same directory, is another file.
  EXPECT_EQ(RaisedBy([&] { OpenChannel(Dir.Path("linked/new.bak2"), 2, ChannelMode::ForWriting); }),
            0);
  WriteTextLine(1, "one");
  CloseAllChannels();
  EXPECT_EQ(ReadWholeFile(Dir.Path("real/new.bak")), "one\r\n");
  EXPECT_EQ(TreeOf(Dir.Path("real")).size(), 2u);
}

}  // namespace
