// Seeded random lists mixing every line end (CR LF, LF, a lone CR, LF CR, CR
// NUL LF), NULs, Ctrl-Z and any other byte: loaded through the channels as the
// job loads them, they give the lines the line rules below give (or 62 where
// text follows a Ctrl-Z), and the backup written from them reads back as the
// same records.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/records/channel_support.h"

namespace {

// Whether anything but the padding of old tools (Ctrl-Z, NUL, CR, LF, TAB,
// blank) follows the first Ctrl-Z: then the load fails with 62 at its end.
bool TextAfterCtrlZ(const std::string& file) {
  const size_t mark = file.find('\x1a');
  return mark != std::string::npos &&
         file.find_first_not_of(std::string("\x1a\0\r\n\t ", 6), mark) != std::string::npos;
}

// The line rules, a byte at a time: the data ends at the first Ctrl-Z; a line
// begins wherever a byte is left, a NUL included; NULs are dropped; an LF ends
// a line, and so does a CR, together with the NULs and the one LF right after
// it. A line keeps its first 78 characters.
std::vector<std::string> LinesByTheRules(const std::string& file) {
  const std::string data = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (at < data.size()) {
      const char byte = data[at++];
      if (byte == '\n') break;
      if (byte == '\r') {
        while (at < data.size() && data[at] == '\0') ++at;
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      if (byte != '\0') line += byte;
    }
    lines.push_back(line.substr(0, RecordLength));
  }
  return lines;
}

// A list of up to about three blocks: runs of characters (blanks, letters, TABs,
// high bytes and the control bytes beside the special ones; now and then exactly
// 78), each followed by a line end of any kind, a lone NUL, or nothing; now
// and then a Ctrl-Z with more bytes after it, or with padding only.
std::string RandomList(std::mt19937& random) {
  static const char Characters[] = {' ',    ' ',    'a',    'Z',    '7',    '.',    '\t',
                                    '\x01', '\x0b', '\x0c', '\x0e', '\x19', '\x1b', '\x7f'};
  static const std::string Ends[] = {
      "\r\n", "\r\n", "\n", "\n", "\r", "\n\r", std::string("\r\0\n", 3), std::string(1, '\0'), ""};
  std::string list;
  const size_t size = random() % 1600;
  while (list.size() < size) {
    const size_t length = random() % 4 == 0 ? RecordLength : random() % 100;
    for (size_t i = 0; i < length; ++i) {
      list += random() % 4 == 0 ? static_cast<char>(0x80 + random() % 0x80)
                                : Characters[random() % std::size(Characters)];
    }
    list += Ends[random() % std::size(Ends)];
    if (random() % 40 == 0) list += "\x1a";
    if (random() % 80 == 0) return list + std::string("\x1a\r\n\0\t  \x1a", 8);
  }
  return list;
}

TEST_F(ChannelTest, RandomListsLoadByTheLineRulesAndReadBackAsWritten) {
  const std::string list = Dir.Path("freq.txt"), backup = Dir.Path("freq.bak");
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const std::string bytes = RandomList(random);
    // New files each time: a file cut to length 0 on ext4 waits for the
    // write-out that its last cut started.
    std::remove(list.c_str());
    std::remove(backup.c_str());
    WriteWholeFile(list, bytes);
    const std::vector<std::string> lines = LinesByTheRules(bytes);
    std::string records;
    for (const std::string& line : lines) records += AsRecord(line);

    ASSERT_EQ(RaisedBy([&] { LoadThroughChannels(list, backup); }), TextAfterCtrlZ(bytes) ? 62 : 0)
        << "seed " << seed;
    RaisedBy([] { CloseAllChannels(); });
    ASSERT_EQ(ReadWholeFile(backup), records) << "seed " << seed;

    // Read again, every record comes back as it was written.
    std::vector<std::string> read;
    ASSERT_EQ(RaisedBy([&] {
                OpenChannel(backup, 1, ChannelMode::ForReading);
                Record record;
                while (!AtEndOfData(1)) {
                  StoreRecord(ReadTextLine(1), record);
                  read.emplace_back(RecordText(record));
                }
                CloseChannel(1);
              }),
              0);
    std::vector<std::string> written;
    for (const std::string& line : lines) written.push_back(AsRecord(line).substr(0, RecordLength));
    ASSERT_EQ(read, written) << "seed " << seed;
  }
}

}  // namespace
