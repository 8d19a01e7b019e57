// The numbered file channels: the table of them, each on one open file with its
// 512-byte block, read by the list's line rules (records/line_rules.h) and
// written as CR LF lines.
#include "records/channel.h"

#include <fcntl.h>
#include <algorithm>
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
#include "records/line_rules.h"
#include "records/record.h"

namespace {

constexpr int16_t LowestChannel = 1;
constexpr int16_t HighestChannel = 255;

static_assert(ChannelBufferSize == LineBlockSize);

// An open channel: its file, its mode and its 512-byte block. Block.Source is
// the file's descriptor; ForWriting, the block holds the bytes still to write.
struct FileChannel {
  std::string Path;       // the file's name as given, spelt as on disk
  char Absolute[4200];    // and as an absolute path, for the reports
  FileLocation Location;  // where its name stands
  ChannelMode Mode = ChannelMode::ForReading;
  bool IsEmpty = false;  // ForWriting: a regular file that was empty at the open
  uint64_t Device = 0;   // with Inode, which file it is
  uint64_t Inode = 0;
  bool CutPending = false;  // ForWriting: the old content is still to go
  LineBlock Block;
};

// Channel n lives at Channels[n]; a null slot is a free channel.
FileChannel* Channels[HighestChannel + 1] = {};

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
    FailureFile(open.Absolute);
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

// Closes and frees a channel whose write came out short, then raises `number`
// for `errnoValue`.
[[noreturn]] void AbandonChannel(int16_t channel, int16_t number, int errnoValue) {
  NameFileFailure(Channels[channel]->Absolute, errnoValue);
  CloseDescriptor(Channels[channel]->Block.Source);
  Free(channel);
  RaiseError(number);
}

// The channel whose block `block` is.
const FileChannel* ChannelOf(const LineBlock& block) {
  for (const FileChannel* file : Channels) {
    if (file != nullptr && &file->Block == &block) return file;
  }
  return nullptr;
}

// One system read of a channel's block; its failure is raised.
size_t ReadBlock(LineBlock& block) {
  const ReadResult read =
      ReadFile(block.Source, reinterpret_cast<char*>(block.Bytes), LineBlockSize);
  if (read.Errno != 0) {
    if (const FileChannel* file = ChannelOf(block); file != nullptr) {
      NameFileFailure(file->Absolute, read.Errno);
    }
    RaiseError(NumberForErrno(read.Errno, FileStep::Read));
  }
  block.BytesRead += read.Value;
  if (read.Value == 0) block.MetFileEnd = true;
  return read.Value;
}

// Where the data ended at a Ctrl-Z, 62 when the rest of the file holds more
// than padding: entries that would be dropped unseen. Kept out of AtEndOfData,
// whose usual answer then takes few steps.
[[gnu::noinline]] void CheckAfterCtrlZ(FileChannel& file) {
  LineBlock& block = file.Block;
  if (block.CtrlZLine != 0 && !block.CtrlZChecked && !OnlyPaddingAfterCtrlZ(block, ReadBlock)) {
    FailureListLine(file.Absolute, block.CtrlZLine);
    FailureReason(
        "text after the end-of-file mark (Ctrl-Z); remove the Ctrl-Z or cut the file "
        "there");
    RaiseError(Err::InputPastEndOfFile);
  }
}

// A write's or a cut's failure: 61 closes and frees the channel first.
[[noreturn]] void RaiseForWrite(int16_t channel, int errnoValue) {
  const int16_t number = NumberForErrno(errnoValue, FileStep::Write);
  if (number == Err::DiskFull) AbandonChannel(channel, number, errnoValue);
  NameFileFailure(Channels[channel]->Absolute, errnoValue);
  RaiseError(number);
}

// Writes out the block's bytes, cutting the file to length 0 first the first time.
// A short write (61) closes and frees the channel; on any failure the buffered
// bytes are dropped.
void WriteOutChannel(int16_t channel) {
  LineBlock& block = Channels[channel]->Block;
  if (Channels[channel]->CutPending) {
    Channels[channel]->CutPending = false;
    // An empty file is left alone: on some file systems (ext4) a cut to length 0
    // has the next close start writing the file out at once, and a later cut of
    // the same file waits for that.
    const int cut = Channels[channel]->IsEmpty ? 0 : CutToEmpty(block.Source);
    if (cut != 0) {
      block.Count = 0;
      RaiseForWrite(channel, cut);
    }
  }
  if (block.Count == 0) return;
  const int written = WriteFile(block.Source, reinterpret_cast<const char*>(block.Bytes),
                                static_cast<size_t>(block.Count));
  block.Count = 0;
  if (written != 0) RaiseForWrite(channel, written);
}

// Appends bytes to the block, writing out a full block only when a further byte
// is to go in.
void Append(int16_t channel, const char* bytes, size_t count) {
  LineBlock& block = Channels[channel]->Block;
  while (count > 0) {
    if (block.Count == LineBlockSize) WriteOutChannel(channel);
    const size_t room = static_cast<size_t>(LineBlockSize - block.Count);
    const size_t taken = std::min(count, room);
    std::memcpy(block.Bytes + block.Count, bytes, taken);
    block.Count += static_cast<int>(taken);
    bytes += taken;
    count -= taken;
  }
}

// Appends `text`, then CR LF. Kept out of WriteTextLine, whose usual record
// then takes few steps.
[[gnu::noinline]] void AppendLine(int16_t channel, std::string_view text) {
  Append(channel, text.data(), text.size());
  Append(channel, LineEnd, LineEndSize);
}

// Whether a channel has its file where `location` is: the same entry of the
// same directory, by whatever name.
bool OpenOnAChannel(const FileLocation& location) {
  return std::any_of(std::begin(Channels), std::end(Channels), [&](const FileChannel* file) {
    return file != nullptr && SameLocation(file->Location, location);
  });
}

bool NowhereOpen(const FileLocation&) { return false; }

// Whether a channel has the file `opened` open, by whatever name or link.
bool FileOnAChannel(const OpenedFile& opened) {
  return std::any_of(std::begin(Channels), std::end(Channels), [&](const FileChannel* file) {
    return file != nullptr && file->Device == opened.Facts.Device &&
           file->Inode == opened.Facts.Inode;
  });
}

// The file `fileName` opened for the channel in `mode`; a name written that
// stands where a channel's file does is refused first (55).
OpenedFile OpenForChannel(std::string_view fileName, ChannelMode mode, Locking locking,
                          const ListAccess* backupOf) {
  const OpenedFile opened = WithMemory(Err::OutOfMemory, [&] {
    // A file is read whoever else has it open; where it stands is kept all the same.
    if (mode == ChannelMode::ForReading) return OpenFileForReading(fileName, locking, NowhereOpen);
    return backupOf != nullptr ? OpenBackupForWriting(fileName, locking, *backupOf, OpenOnAChannel)
                               : OpenFileForWriting(fileName, locking, OpenOnAChannel);
  });
  if (opened.AlreadyOpen) {
    FailureReason("is open on another channel already");
    RaiseError(Err::FileAlreadyOpen);
  }
  if (opened.Errno != 0) {
    NameOpenFailure(fileName, opened.Errno);
    RaiseError(NumberForOpen(opened, mode == ChannelMode::ForReading ? FileStep::OpenForReading
                                                                     : FileStep::OpenForWriting));
  }
  return opened;
}

void Open(std::string_view fileName, int16_t channel, ChannelMode mode, Locking locking,
          const ListAccess* backupOf) {
  // Until the file is found, a failure names it by the current directory and
  // the name as given; and for 7 (no memory) says so.
  static char givenPath[sizeof FileChannel::Absolute];  // off the stack, which may be small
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
  std::unique_ptr<FileChannel> file(new (std::nothrow) FileChannel);
  if (file == nullptr) RaiseError(Err::OutOfMemory);
  ForgetRefusal();
  OpenedFile opened = OpenForChannel(fileName, mode, locking, backupOf);
  // A file written is never one already open by another name (a link to it):
  // the backup would cut the list it is being loaded from.
  if (mode == ChannelMode::ForWriting && FileOnAChannel(opened)) {
    CloseDescriptor(opened.Descriptor);
    FailureReason("is the file open on another channel, by another name");
    RaiseError(Err::PathFileAccessError);
  }
  ForgetFailure();
  PathOfEntry(AT_FDCWD, opened.Path, file->Absolute, sizeof file->Absolute);
  file->Path = std::move(opened.Path);
  file->Location = std::move(opened.Location);
  file->Mode = mode;
  file->Block.Source = opened.Descriptor;
  file->Device = opened.Facts.Device;
  file->Inode = opened.Facts.Inode;
  file->IsEmpty = opened.Facts.Size == 0;
  file->CutPending = mode == ChannelMode::ForWriting;
  Channels[channel] = file.release();
}

}  // namespace

void OpenChannel(std::string_view fileName, int16_t channel, ChannelMode mode) {
  Open(fileName, channel, mode, Locking{}, nullptr);
}

void OpenLockedChannel(std::string_view fileName, int16_t channel, ChannelMode mode,
                       DirectoryLocks& locks, const ListAccess* backupOf) {
  Open(fileName, channel, mode, Locking{Locking::Take, &locks}, backupOf);
}

std::string_view ChannelPath(int16_t channel) { return OpenedChannel(channel).Path; }

std::string_view ChannelAbsolutePath(int16_t channel) { return OpenedChannel(channel).Absolute; }

ListAccess ChannelListAccess(int16_t channel) {
  const FileChannel& file = OpenedChannel(channel);
  Result<ListAccess> list =
      WithMemory(Err::OutOfMemory, [&] { return LookUpListAccess(file.Block.Source); });
  if (list.Errno != 0) {
    NameFileFailure(file.Absolute, list.Errno);
    RaiseError(NumberForErrno(list.Errno, FileStep::OpenForReading));
  }
  return std::move(list.Value);
}

void CloseChannel(int16_t channel) {
  if (!InRange(channel)) RaiseError(Err::BadFileNameOrNumber);
  if (Channels[channel] == nullptr) return;
  // A failed write-out leaves the channel open with its buffer dropped, so a
  // later close only closes.
  if (Channels[channel]->Mode == ChannelMode::ForWriting) WriteOutChannel(channel);
  const int closed = CloseDescriptor(Channels[channel]->Block.Source);
  if (closed != 0) NameFileFailure(Channels[channel]->Absolute, closed);
  Free(channel);
  if (closed != 0) RaiseError(NumberForErrno(closed, FileStep::Close));
}

void CloseAllChannels() {
  for (int16_t channel = LowestChannel; channel <= HighestChannel; ++channel) {
    if (Channels[channel] != nullptr) CloseChannel(channel);
  }
}

ChannelReadState ChannelFileNow(int16_t channel) {
  const FileChannel& file = ChannelFor(channel, ChannelMode::ForReading);
  ChannelReadState state;
  const Result<FileStamp> stamp = StampOfOpenFile(file.Block.Source);
  state.Errno = stamp.Errno;
  state.Stamp = stamp.Value;
  state.BytesRead = file.Block.BytesRead;
  state.MetFileEnd = file.Block.MetFileEnd;
  return state;
}

bool AtEndOfData(int16_t channel) {
  FileChannel& file = ChannelFor(channel, ChannelMode::ForReading);
  if (!AtEndOfLines(file.Block, ReadBlock)) return false;
  CheckAfterCtrlZ(file);
  return true;
}

LineText ReadTextLine(int16_t channel) {
  FileChannel& file = ChannelFor(channel, ChannelMode::ForReading);
  LineText line;
  if (!TakeLine(file.Block, ReadBlock, line)) {
    FailureFile(file.Absolute);
    FailureReason("a line was read after the end of the data");
    RaiseError(Err::InputPastEndOfFile);
  }
  return line;
}

void WriteTextLine(int16_t channel, std::string_view text) {
  LineBlock& block = ChannelFor(channel, ChannelMode::ForWriting).Block;
  // A record, with room for it and its line end in the block: in one step.
  if (text.size() == RecordLength && LineBlockSize - block.Count >= RecordLength + 2) {
    unsigned char* to = block.Bytes + block.Count;
    std::memcpy(to, text.data(), RecordLength);
    std::memcpy(to + RecordLength, LineEnd, LineEndSize);
    block.Count += RecordLength + 2;
    return;
  }
  AppendLine(channel, text);
}

bool AnyChannelOpen() {
  return std::any_of(std::begin(Channels), std::end(Channels),
                     [](const FileChannel* file) { return file != nullptr; });
}
