// A line of 100 MB is read in bounded memory: the peak resident size of the test
// process stays far below the size of the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/records/channel_support.h"

namespace {

// The named field of /proc/self/status, in kilobytes; -1 when missing.
long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak resident size afresh from the present size.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

TEST_F(ChannelTest, HundredMegabyteLineKeepsMemoryFlat) {
  constexpr long LineMegabytes = 100;
  const std::string list = Dir.Path("freq.txt");
  {
    // Written in pieces, so that the test itself never holds the line.
    std::ofstream out(list, std::ios::binary);
    const std::string piece(1 << 20, 'y');
    for (long i = 0; i < LineMegabytes; ++i) out << piece;
    out << "\r\nnext\r\n";
    ASSERT_TRUE(out);
  }
  if (!ResetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = StatusKilobytes("VmHWM");
  ASSERT_GT(before, 0);

  std::string first, second;
  bool atEnd = false;
  ASSERT_EQ(RaisedBy([&] {
              OpenChannel(list, 1, ChannelMode::ForReading);
              first = TextOf(ReadTextLine(1));
              second = TextOf(ReadTextLine(1));
              atEnd = AtEndOfData(1);
              CloseChannel(1);
            }),
            0);
  const long grown = StatusKilobytes("VmHWM") - before;

  EXPECT_EQ(first, std::string(78, 'y'));
  EXPECT_EQ(second, "next");
  EXPECT_TRUE(atEnd);
  // Holding the line would add at least its 100 MB; a few MB allow for the
  // sanitizers' own bookkeeping.
  EXPECT_LT(grown, 16 * 1024) << "peak resident size grew by " << grown << " kB";
}

}  // namespace
