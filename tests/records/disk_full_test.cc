// A full disk made real with a file-size limit on the test process: the short or
// refused write raises 61, frees the channel, and leaves exactly what the system
// wrote in the file.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/records/channel_support.h"

namespace {

// Limits the size of files this process writes, until it goes. SIGXFSZ is
// ignored so that the limit shows as a failed write instead of ending the test.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  rlimit previous;
  sighandler_t previousHandler;
};

std::string Line(int number) { return std::string(77, 'a' + number % 26) + "|"; }

struct DiskFullCase {
  const char* Name;
  rlim_t Limit;
  int Lines;        // lines offered to the channel, then the close
  int FailingLine;  // the WriteTextLine that raises 61; 0 when the close does
  size_t BytesOnDisk;
};

// Test names and failure messages show the case by its name.
void PrintTo(const DiskFullCase& c, std::ostream* out) { *out << c.Name; }

class DiskFullTest : public ChannelTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(DiskFullTest, RaisesDiskFullAndFreesTheChannel) {
  const DiskFullCase& c = GetParam();
  const std::string backup = Dir.Path("freq.bak");
  WriteWholeFile(backup, std::string(3000, 'o'));  // old content the cut removes
  std::string offered;
  int failedAt = -1;
  int16_t number = 0;
  {
    FileSizeLimit limit(c.Limit);
    number = RaisedBy([&] {
      OpenChannel(backup, 2, ChannelMode::ForWriting);
      for (int line = 1; line <= c.Lines; ++line) {
        failedAt = line;
        offered += Line(line) + "\r\n";
        WriteTextLine(2, Line(line));
      }
      failedAt = 0;
      CloseChannel(2);
    });
  }
  EXPECT_EQ(number, 61);
  EXPECT_EQ(failedAt, c.FailingLine);
  EXPECT_FALSE(AnyChannelOpen());
  EXPECT_EQ(ReadWholeFile(backup), offered.substr(0, c.BytesOnDisk));

  // The freed channel can be opened again at once.
  EXPECT_EQ(RaisedBy([&] {
              OpenChannel(backup, 2, ChannelMode::ForWriting);
              CloseChannel(2);
            }),
            0);
}

// 80-byte lines: the n-th block of 512 is written when line 7, 13, 20, 26 ... adds
// the byte after it.
INSTANTIATE_TEST_SUITE_P(Cases, DiskFullTest,
                         ::testing::Values(DiskFullCase{"ThirdBlockRefused", 1024, 30, 20, 1024},
                                           DiskFullCase{"SecondBlockShort", 1000, 30, 13, 1000},
                                           DiskFullCase{"RemainderRefusedAtClose", 512, 7, 0, 512},
                                           DiskFullCase{"FirstBlockRefused", 0, 30, 7, 0}),
                         [](const auto& test) { return std::string(test.param.Name); });

// CloseAllChannels goes lowest first; when one fails, the channels after it stay
// open for a later CloseAllChannels.
TEST_F(ChannelTest, CloseAllStopsAtAFailureAndLeavesTheRestOpen) {
  OpenChannel(Dir.Path("one.bak"), 1, ChannelMode::ForWriting);
  OpenChannel(Dir.Path("two.bak"), 2, ChannelMode::ForWriting);
  WriteTextLine(1, "one");
  WriteTextLine(2, "two");
  int16_t number = 0;
  {
    FileSizeLimit limit(0);
    number = RaisedBy([] { CloseAllChannels(); });
  }
  EXPECT_EQ(number, 61);
  EXPECT_TRUE(AnyChannelOpen());
  EXPECT_EQ(RaisedBy([] { CloseAllChannels(); }), 0);
  EXPECT_FALSE(AnyChannelOpen());
  EXPECT_EQ(ReadWholeFile(Dir.Path("one.bak")), "");
  EXPECT_EQ(ReadWholeFile(Dir.Path("two.bak")), "two\r\n");
}

}  // namespace
