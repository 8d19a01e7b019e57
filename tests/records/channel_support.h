// Shared pieces of the channel tests: catching a raised error number, a fixture
// that leaves no channel open, and the job's load loop run through the channels.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "failure/raise.h"
#include "records/channel.h"
#include "records/record.h"
#include "tests/support/files.h"
#include "tests/support/raised.h"

// Bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// A line as read, as a string.
inline std::string TextOf(const LineText& line) { return std::string(LineTextView(line)); }

class ChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed close frees its channel, so a few rounds always empty the table.
    for (int round = 0; round < 3 && AnyChannelOpen(); ++round) {
      RaisedBy([] { CloseAllChannels(); });
    }
    EXPECT_FALSE(AnyChannelOpen());
  }

  ScratchDir Dir;
};

// The job's load loop: every line of `list` stored as a record and written to
// `backup` as it is stored.
inline void LoadThroughChannels(const std::string& list, const std::string& backup) {
  OpenChannel(list, 1, ChannelMode::ForReading);
  OpenChannel(backup, 2, ChannelMode::ForWriting);
  Record record;
  while (!AtEndOfData(1)) {
    StoreRecord(ReadTextLine(1), record);
    WriteTextLine(2, RecordText(record));
  }
  CloseChannel(1);
  CloseChannel(2);
}
