// The numbered file channels: their 512-byte buffers, the list-file line rules for
// reading (a CR LF, an LF or a CR ends a line), and CR LF lines for writing.
#include "records/channel.h"

#include <fcntl.h>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "failure/detail.h"
#include "failure/errors.h"
#include "failure/raise.h"
#include "platform/files.h"
#include "platform/refusal.h"
#include "records/failure_words.h"
#include "records/file_errors.h"
#include "records/record.h"

namespace {

constexpr int16_t LowestChannel = 1;
constexpr int16_t HighestChannel = 255;

// An open channel: its file, its mode and its 512-byte buffer.
struct FileChannel {
  std::string FullName;
  char Path[4200];  // the file's absolute path as the system spells it, for the reports
  ChannelMode Mode = ChannelMode::ForReading;
  int Descriptor = -1;
  bool IsEmpty = false;  // ForWriting: a regular file that was empty at the open
  uint64_t Device = 0;   // with Inode, which file it is
  uint64_t Inode = 0;
  unsigned char Buffer[ChannelBufferSize];
  int Count = 0;            // bytes the buffer holds
  int Position = 0;         // the next byte of the buffer (reading)
  bool AtEnd = false;       // ForReading: the end of the usable data was met
  bool CutPending = false;  // ForWriting: the old content is still to go
  // ForReading: the lines begun, and where a Ctrl-Z ended the data: in the
  // line last begun, or (after a line end) in the next; 0 for none met.
  int32_t LinesBegun = 0;
  int32_t CtrlZLine = 0;
  bool CtrlZChecked = false;  // what follows the Ctrl-Z was looked at
};

// Channel n lives at Channels[n]; a null slot is a free channel.
FileChannel* Channels[HighestChannel + 1] = {};

constexpr unsigned char Nul = 0x00;
constexpr unsigned char Lf = 0x0A;
constexpr unsigned char Cr = 0x0D;
constexpr unsigned char CtrlZ = 0x1A;

bool InRange(int16_t channel) { return channel >= LowestChannel && channel <= HighestChannel; }

// The open channel `channel`, or 52.
FileChannel& OpenedChannel(int16_t channel) {
  if (!InRange(channel) || Channels[channel] == nullptr) {
    FailureReason("channel ", Decimal(static_cast<uint64_t>(channel)).View(), " is not open");
    RaiseError(Err::BadFileNameOrNumber);
  }
  return *Channels[channel];
}

// A channel used against its mode is refused as the system refuses a read from a
// write-only file or a write to a read-only one.
FileChannel& ChannelFor(int16_t channel, ChannelMode mode) {
  FileChannel& open = OpenedChannel(channel);
  if (open.Mode != mode) {
    FailureFile(open.Path);
    FailureReason(mode == ChannelMode::ForReading ? "is open for writing, not for reading"
                                                  : "is open for reading, not for writing");
    RaiseError(Err::PathFileAccessError);
  }
  return open;
}

void Free(int16_t channel) {
  delete Channels[channel];
  Channels[channel] = nullptr;
}

// Names the failure of the channel's file with `errnoValue`, then raises `number`.
[[noreturn]] void RaiseForChannel(const FileChannel& file, int16_t number, int errnoValue) {
  NameFileFailure(file.Path, errnoValue);
  RaiseError(number);
}

// Closes and frees a channel whose write came out short, then raises `number`
// for `errnoValue`.
[[noreturn]] void AbandonChannel(int16_t channel, int16_t number, int errnoValue) {
  NameFileFailure(Channels[channel]->Path, errnoValue);
  CloseFile(Channels[channel]->Descriptor);
  Free(channel);
  RaiseError(number);
}

// ---- Reading ----

// The data ends at a Ctrl-Z: in the line being read (`inLine`), or at the
// start of the next one.
void MetCtrlZ(FileChannel& file, bool inLine) {
  file.AtEnd = true;
  file.CtrlZLine = inLine ? file.LinesBegun : file.LinesBegun + 1;
}

// Refills the used-up buffer with one system read; false at the physical end.
bool Refill(FileChannel& file) {
  const ReadResult read =
      ReadFile(file.Descriptor, reinterpret_cast<char*>(file.Buffer), ChannelBufferSize);
  if (read.Errno != 0)
    RaiseForChannel(file, NumberForErrno(read.Errno, FileStep::Read), read.Errno);
  file.Count = static_cast<int>(read.Count);
  file.Position = 0;
  return read.Count > 0;
}

// The next usable byte into `byte`; false, with the end flag set, at the physical
// end of the file or a Ctrl-Z. A byte taken here can be put back by stepping
// Position back one: it is still in the buffer, also as the first of a fresh fill.
bool NextByte(FileChannel& file, unsigned char& byte) {
  if (file.AtEnd) return false;
  if (file.Position == file.Count && !Refill(file)) {
    file.AtEnd = true;
    return false;
  }
  byte = file.Buffer[file.Position++];
  if (byte == CtrlZ) {
    MetCtrlZ(file, false);
    return false;
  }
  return true;
}

bool IsSpecial(unsigned char byte) {
  return byte == Nul || byte == Lf || byte == Cr || byte == CtrlZ;
}

// A high bit in each byte of `word` below 0x1B, where every special byte lies;
// a borrow can flag a byte above a true one too.
constexpr uint64_t LowBytes(uint64_t word) {
  constexpr uint64_t Ones = 0x0101010101010101u;
  constexpr uint64_t Highs = 0x8080808080808080u;
  return (word - 0x1B * Ones) & ~word & Highs;
}

// The first NUL, LF, CR or Ctrl-Z in [from, to), or `to`. Eight bytes at a time:
// all four lie below 0x1B, and a byte of the word below 0x1B gives a high bit in
// `low`. A borrow can flag a byte above a true one as well, never one below it,
// so the lowest flag is exact; a TAB or another control byte there is stepped over.
const unsigned char* FindSpecial(const unsigned char* from, const unsigned char* to) {
  while (to - from >= 8) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const uint64_t low = LowBytes(word);
    if (low == 0) {
      from += sizeof word;
      continue;
    }
    const unsigned char* hit = from + std::countr_zero(low) / 8;
    if (IsSpecial(*hit)) return hit;
    from = hit + 1;
  }
  while (from < to && !IsSpecial(*from)) ++from;
  return from;
}

// Whether the 78 bytes at `at` hold a NUL, LF, CR or Ctrl-Z, or any other byte
// below 0x1B: the test of FindSpecial over all ten words at once (the last one
// overlapping the ninth), exact for whether such a byte is there at all.
bool AnyLowByteInRecord(const unsigned char* at) {
  static_assert(RecordLength > 64 && RecordLength <= 80);
  uint64_t low = 0;
  for (int offset = 0; offset <= 64; offset += 8) {
    uint64_t word;
    std::memcpy(&word, at + offset, sizeof word);
    low |= LowBytes(word);
  }
  uint64_t last;
  std::memcpy(&last, at + RecordLength - 8, sizeof last);
  low |= LowBytes(last);
  return low != 0;
}

// The length of the line end at `at`, where `held` bytes are in the buffer,
// when it is a CR LF or an LF; else 0 (a lone CR, one whose LF is not in the
// buffer yet, or no line end: the byte rules take those).
int UsualLineEnd(const unsigned char* at, int held) {
  if (held >= 2 && at[0] == Cr && at[1] == Lf) return 2;
  if (held >= 1 && at[0] == Lf) return 1;
  return 0;
}

// The length of the usual line from the buffer's position on, its line end
// included: 78 characters without a NUL, LF, CR or Ctrl-Z, then CR LF or LF.
// 0 when the buffer does not hold such a line.
int UsualLineHeld(const FileChannel& file) {
  const int held = file.Count - file.Position;
  if (file.AtEnd || held <= RecordLength) return 0;
  const unsigned char* at = file.Buffer + file.Position;
  const int end = UsualLineEnd(at + RecordLength, held - RecordLength);
  return end != 0 && !AnyLowByteInRecord(at) ? RecordLength + end : 0;
}

// The usual line when the block ends inside its characters: they are kept up
// to there, as the byte rules keep them, and the rest is taken from the
// refilled buffer. False for any other line: then `line` holds what was taken
// of it, the buffer stands at the first byte not taken, and the byte rules go
// on from there.
bool TakeLineAcrossBlocks(FileChannel& file, LineText& line) {
  const unsigned char* at = file.Buffer + file.Position;
  const int held = file.Count - file.Position;
  if (held > RecordLength || FindSpecial(at, at + held) != at + held) return false;
  std::memcpy(line.Text, at, static_cast<size_t>(held));
  line.Length = static_cast<int16_t>(held);
  file.Position = file.Count;
  if (!Refill(file)) {
    file.AtEnd = true;
    return false;
  }
  const int rest = RecordLength - held;
  if (file.Count <= rest) return false;
  const int end = UsualLineEnd(file.Buffer + rest, file.Count - rest);
  if (end == 0 || FindSpecial(file.Buffer, file.Buffer + rest) != file.Buffer + rest) return false;
  std::memcpy(line.Text + held, file.Buffer, static_cast<size_t>(rest));
  line.Length = RecordLength;
  file.Position = rest + end;
  return true;
}

void Keep(LineText& line, const unsigned char* bytes, size_t count) {
  const size_t taken = std::min(count, static_cast<size_t>(RecordLength - line.Length));
  std::memcpy(line.Text + line.Length, bytes, taken);
  line.Length = static_cast<int16_t>(line.Length + taken);
  // What is dropped is told of where it holds more than blanks.
  if (!line.TextCut && taken < count) {
    line.TextCut =
        std::any_of(bytes + taken, bytes + count, [](unsigned char b) { return b != ' '; });
  }
}

// The padding old tools left after a Ctrl-Z: more Ctrl-Z, NUL, CR, LF, TAB, blanks.
bool IsPadding(unsigned char byte) {
  return byte == CtrlZ || byte == Nul || byte == Cr || byte == Lf || byte == '\t' || byte == ' ';
}

// After the Ctrl-Z that ended the data: anything but padding up to the
// physical end would be entries dropped unseen, and is 62 instead.
void CheckAfterCtrlZ(FileChannel& file) {
  file.CtrlZChecked = true;
  for (;;) {
    const unsigned char* from = file.Buffer + file.Position;
    const unsigned char* to = file.Buffer + file.Count;
    if (!std::all_of(from, to, IsPadding)) {
      FailureListLine(file.Path, file.CtrlZLine);
      FailureReason(
          "text after the end-of-file mark (Ctrl-Z); remove the Ctrl-Z or cut the file "
          "there");
      RaiseError(Err::InputPastEndOfFile);
    }
    file.Position = file.Count;
    if (!Refill(file)) return;
  }
}

// After a CR that ends a line: the NULs right after it are dropped, and an LF
// after them belongs to the line end; any other byte is put back for the next
// line.
void TakeLfOfLineEnd(FileChannel& file) {
  unsigned char next;
  while (NextByte(file, next)) {
    if (next == Lf) return;
    if (next != Nul) {
      --file.Position;
      return;
    }
  }
}

// ---- Writing ----

// The number of a write's or a cut's errno; 0 for none.
int16_t NumberForWrite(int errnoValue) {
  return errnoValue == 0 ? 0 : NumberForErrno(errnoValue, FileStep::Write);
}

// A write's or a cut's failure: 61 closes and frees the channel first.
[[noreturn]] void RaiseForWrite(int16_t channel, int errnoValue) {
  const int16_t number = NumberForWrite(errnoValue);
  if (number == Err::DiskFull) AbandonChannel(channel, number, errnoValue);
  RaiseForChannel(*Channels[channel], number, errnoValue);
}

// Writes out the buffer's bytes, cutting the file to length 0 first the first time.
// A short write (61) closes and frees the channel; on any failure the buffered
// bytes are dropped.
void WriteOutChannel(int16_t channel) {
  FileChannel& file = *Channels[channel];
  if (file.CutPending) {
    file.CutPending = false;
    // An empty file is left alone: on some file systems (ext4) a cut to length 0
    // has the next close start writing the file out at once, and a later cut of
    // the same file waits for that.
    const int cut = file.IsEmpty ? 0 : CutFile(file.Descriptor);
    if (cut != 0) {
      file.Count = 0;
      RaiseForWrite(channel, cut);
    }
  }
  if (file.Count == 0) return;
  const int written = WriteFile(file.Descriptor, reinterpret_cast<const char*>(file.Buffer),
                                static_cast<size_t>(file.Count));
  file.Count = 0;
  if (written != 0) RaiseForWrite(channel, written);
}

// Appends bytes to the buffer, writing out a full buffer only when a further byte
// is to go in.
void Append(int16_t channel, const char* bytes, size_t count) {
  FileChannel* file = Channels[channel];
  while (count > 0) {
    if (file->Count == ChannelBufferSize) WriteOutChannel(channel);
    const size_t room = static_cast<size_t>(ChannelBufferSize - file->Count);
    const size_t taken = std::min(count, room);
    std::memcpy(file->Buffer + file->Count, bytes, taken);
    file->Count += static_cast<int>(taken);
    bytes += taken;
    count -= taken;
  }
}

// The rest of a line by the byte rules, from the buffer's position on, after
// what `line` holds of it. Kept out of ReadTextLine, whose usual line then takes
// few steps.
[[gnu::noinline]] void ReadByTheByteRules(FileChannel& file, LineText& line) {
  while (!file.AtEnd) {
    if (file.Position == file.Count && !Refill(file)) {
      file.AtEnd = true;
      break;
    }
    // Take the run of plain characters up to the next special byte in one go.
    const unsigned char* run = file.Buffer + file.Position;
    const unsigned char* special = FindSpecial(run, file.Buffer + file.Count);
    Keep(line, run, static_cast<size_t>(special - run));
    file.Position = static_cast<int>(special - file.Buffer);
    if (file.Position == file.Count) continue;
    const unsigned char found = *special;  // the buffer may be refilled below
    ++file.Position;

    switch (found) {
      case Nul:  // dropped
        break;
      case CtrlZ:  // the usable data ends before it
        MetCtrlZ(file, true);
        break;
      case Cr: TakeLfOfLineEnd(file); return;
      default:  // LF
        return;
    }
  }
}

// Appends `text`, then CR LF. Kept out of WriteTextLine, whose usual record
// then takes few steps.
[[gnu::noinline]] void AppendLine(int16_t channel, std::string_view text) {
  static constexpr char LineEnd[] = {static_cast<char>(Cr), static_cast<char>(Lf)};
  Append(channel, text.data(), text.size());
  Append(channel, LineEnd, sizeof LineEnd);
}

}  // namespace

namespace {

// The absolute path of the file opened by `fileName`, its last part spelt as
// its entry is on disk (`entry`), into `path`.
void SpellPath(std::string_view fileName, std::string_view entry, char* path, size_t room) {
  const size_t slash = fileName.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1);
  char name[sizeof FileChannel::Path];
  size_t length = 0;
  for (const std::string_view part : {directory, entry}) {
    const size_t taken = std::min(part.size(), sizeof name - length);
    std::copy_n(part.begin(), taken, name + length);
    length += taken;
  }
  PathOfEntry(AT_FDCWD, std::string_view(name, length), path, room);
}

void Open(std::string_view fileName, int16_t channel, ChannelMode mode, Locking locking,
          const ListAccess* backupOf) {
  // Until the file is found, a failure names it by the current directory and
  // the name as given; and for 7 (no memory) says so.
  char givenPath[sizeof FileChannel::Path];
  PathOfEntry(AT_FDCWD, fileName, givenPath, sizeof givenPath);
  FailureFile(givenPath);
  if (!InRange(channel) || Channels[channel] != nullptr) {
    FailureReason("channel ", Decimal(static_cast<uint64_t>(channel)).View(),
                  InRange(channel) ? " is in use" : " does not exist");
    RaiseError(InRange(channel) ? Err::FileAlreadyOpen : Err::BadFileNameOrNumber);
  }
  FailureReason("no memory left to open it");
  // Everything the open takes memory for (the names, the channel itself)
  // fails with 7 when it finds none.
  std::string fullName;
  const int named = WithMemory(Err::OutOfMemory, [&] { return FullFileName(fileName, fullName); });
  if (named != 0) RaiseError(Err::OutOfMemory);
  if (mode == ChannelMode::ForWriting) {
    for (const FileChannel* other : Channels) {
      if (other != nullptr && other->FullName == fullName) {
        FailureReason("is open on another channel already");
        RaiseError(Err::FileAlreadyOpen);
      }
    }
  }
  std::unique_ptr<FileChannel> file(new (std::nothrow) FileChannel);
  if (file == nullptr) RaiseError(Err::OutOfMemory);
  ForgetRefusal();
  const OpenedFile opened = WithMemory(Err::OutOfMemory, [&] {
    if (mode == ChannelMode::ForReading) return OpenFileForReading(fileName, locking);
    return backupOf != nullptr ? OpenBackupForWriting(fileName, locking, *backupOf)
                               : OpenFileForWriting(fileName, locking);
  });
  if (opened.Errno != 0) {
    NameOpenFailure(fileName, opened.Errno);
    RaiseError(NumberForOpen(opened, mode == ChannelMode::ForReading ? FileStep::OpenForReading
                                                                     : FileStep::OpenForWriting));
  }
  // A file written is never one already open by another name (a link to it):
  // the backup would cut the list it is being loaded from.
  if (mode == ChannelMode::ForWriting) {
    for (const FileChannel* other : Channels) {
      if (other != nullptr && other->Device == opened.Device && other->Inode == opened.Inode) {
        CloseFile(opened.Descriptor);
        FailureReason("is the file open on another channel, by another name");
        RaiseError(Err::PathFileAccessError);
      }
    }
  }
  ForgetFailure();
  SpellPath(fileName, opened.GivenEntry, file->Path, sizeof file->Path);
  file->FullName = std::move(fullName);
  file->Mode = mode;
  file->Descriptor = opened.Descriptor;
  file->Device = opened.Device;
  file->Inode = opened.Inode;
  file->IsEmpty = opened.IsEmpty;
  file->CutPending = mode == ChannelMode::ForWriting;
  Channels[channel] = file.release();
}

}  // namespace

void OpenChannel(std::string_view fileName, int16_t channel, ChannelMode mode) {
  Open(fileName, channel, mode, Locking::None, nullptr);
}

void OpenLockedChannel(std::string_view fileName, int16_t channel, ChannelMode mode,
                       const ListAccess* backupOf) {
  Open(fileName, channel, mode, Locking::Take, backupOf);
}

ListAccess ChannelListAccess(int16_t channel) {
  const FileChannel& file = OpenedChannel(channel);
  ListAccess list = WithMemory(Err::OutOfMemory, [&] { return LookUpListAccess(file.Descriptor); });
  if (list.Errno != 0) {
    RaiseForChannel(file, NumberForErrno(list.Errno, FileStep::OpenForReading), list.Errno);
  }
  return list;
}

void CloseChannel(int16_t channel) {
  if (!InRange(channel)) RaiseError(Err::BadFileNameOrNumber);
  if (Channels[channel] == nullptr) return;
  // A failed write-out leaves the channel open with its buffer dropped, so a
  // later close only closes.
  if (Channels[channel]->Mode == ChannelMode::ForWriting) WriteOutChannel(channel);
  const int closed = CloseFile(Channels[channel]->Descriptor);
  if (closed != 0) NameFileFailure(Channels[channel]->Path, closed);
  Free(channel);
  if (closed != 0) RaiseError(NumberForErrno(closed, FileStep::Close));
}

void CloseAllChannels() {
  for (int16_t channel = LowestChannel; channel <= HighestChannel; ++channel) {
    if (Channels[channel] != nullptr) CloseChannel(channel);
  }
}

bool AnyChannelOpen() {
  return std::any_of(std::begin(Channels), std::end(Channels),
                     [](const FileChannel* file) { return file != nullptr; });
}

bool AtEndOfData(int16_t channel) {
  FileChannel& file = ChannelFor(channel, ChannelMode::ForReading);
  if (!file.AtEnd && file.Position < file.Count && file.Buffer[file.Position] != CtrlZ) {
    return false;
  }
  unsigned char byte;
  if (!NextByte(file, byte)) {
    if (file.CtrlZLine != 0 && !file.CtrlZChecked) CheckAfterCtrlZ(file);
    return true;
  }
  --file.Position;
  return false;
}

LineText ReadTextLine(int16_t channel) {
  FileChannel& file = ChannelFor(channel, ChannelMode::ForReading);
  ++file.LinesBegun;
  LineText line;
  if (const int usual = UsualLineHeld(file); usual != 0) {
    std::memcpy(line.Text, file.Buffer + file.Position, RecordLength);
    line.Length = RecordLength;
    file.Position += usual;
    return line;
  }
  unsigned char byte;
  if (!NextByte(file, byte)) {
    FailureFile(file.Path);
    FailureReason("a line was read after the end of the data");
    RaiseError(Err::InputPastEndOfFile);
  }
  --file.Position;  // the byte rules take it again
  if (!TakeLineAcrossBlocks(file, line)) ReadByTheByteRules(file, line);
  return line;
}

std::string_view ChannelPath(int16_t channel) { return OpenedChannel(channel).Path; }

void WriteTextLine(int16_t channel, std::string_view text) {
  FileChannel& file = ChannelFor(channel, ChannelMode::ForWriting);
  // A record, with room for it and its line end in the buffer: in one step.
  if (text.size() == RecordLength && ChannelBufferSize - file.Count >= RecordLength + 2) {
    unsigned char* to = file.Buffer + file.Count;
    std::memcpy(to, text.data(), RecordLength);
    to[RecordLength] = Cr;
    to[RecordLength + 1] = Lf;
    file.Count += RecordLength + 2;
    return;
  }
  AppendLine(channel, text);
}
