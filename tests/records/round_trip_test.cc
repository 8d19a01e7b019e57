// Records written through a channel read back as the same records: seeded random
// tables of records holding any bytes a read can give, LFs and LF CRs included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/records/channel_support.h"

namespace {

// A record a read can give: no NUL or Ctrl-Z, a CR only right after an LF, and
// no LF CR LF. Blanks, letters, TABs, LFs, LF CRs, high bytes and the control
// bytes next to the special ones; now and then an LF or an LF CR at its end, and
// with `withLf` an LF among its first 60 characters.
Record RandomRecord(std::mt19937& random, bool withLf) {
  static const std::string Pieces[] = {" ",    " ",    " ",    "a",    "Z",    "7",    ".",
                                       "\t",   "\n",   "\n",   "\n\r", "\x01", "\x09", "\x0b",
                                       "\x0c", "\x0e", "\x19", "\x1b", "\x1f", "\x7f"};
  std::string text;
  while (text.size() < RecordLength) {
    if (random() % 4 == 0) {
      text += static_cast<char>(0x80 + random() % 0x80);
    } else {
      text += Pieces[random() % std::size(Pieces)];
    }
  }
  text.resize(RecordLength);
  switch (random() % 6) {
    case 0: text[RecordLength - 1] = '\n'; break;
    case 1: text.replace(RecordLength - 2, 2, "\n\r"); break;
    default: break;
  }
  if (withLf) text.replace(random() % 59, 2, "a\n");
  // A CR not after an LF, or an LF after an LF CR, becomes a blank.
  for (size_t i = 0; i < text.size(); ++i) {
    const bool strayCr = text[i] == '\r' && (i == 0 || text[i - 1] != '\n');
    const bool lfCrLf = text[i] == '\n' && i >= 2 && text[i - 1] == '\r' && text[i - 2] == '\n';
    if (strayCr || lfCrLf) text[i] = ' ';
  }
  Record record;
  StoreRecord(text, record);
  return record;
}

std::vector<std::string> TextsOf(const std::vector<Record>& records) {
  std::vector<std::string> texts;
  for (const Record& record : records) texts.emplace_back(RecordText(record));
  return texts;
}

TEST_F(ChannelTest, RandomRecordsReadBackAsWritten) {
  const std::string file = Dir.Path("freq.bak");
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    std::vector<Record> written(1 + random() % 40);
    // Half the tables begin with a record holding an LF: its LF is then the
    // first line-end byte of the file.
    for (Record& record : written)
      record = RandomRecord(random, seed % 2 == 0 && &record == &written[0]);

    std::vector<Record> read;
    ASSERT_EQ(RaisedBy([&] {
                OpenChannel(file, 1, ChannelMode::ForWriting);
                for (const Record& record : written) WriteTextLine(1, RecordText(record));
                CloseChannel(1);
                OpenChannel(file, 1, ChannelMode::ForReading);
                while (!AtEndOfData(1)) StoreRecord(ReadTextLine(1), read.emplace_back());
                CloseChannel(1);
              }),
              0);
    ASSERT_EQ(TextsOf(read), TextsOf(written)) << "seed " << seed;
  }
}

}  // namespace
