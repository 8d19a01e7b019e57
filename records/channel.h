// Numbered file channels (1 to 255), each on one open file with a 512-byte buffer.
// Every failure is raised as an error number (failure/raise.h) and never returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/backup.h"
#include "platform/loaded_list.h"
#include "platform/locks.h"
#include "records/record.h"

enum class ChannelMode { ForReading, ForWriting };

inline constexpr int ChannelBufferSize = 512;

// Opens `fileName` on `channel`. ForReading: an existing file, read only.
// ForWriting: the existing file or a new one, cut to length 0 at the first
// write to it. Only regular files are opened (platform/files.h). Fails with 52
// (number outside 1..255), 55 (channel in use, or ForWriting: the name stands
// where another channel's does, the same entry of the same directory, however
// it is spelt; nothing is locked, created or opened then), 75 (ForWriting: the
// file is open on another channel by another name, through a link), 7 (no
// memory for the channel or for the names the look-up builds) and the system
// failures, numbered by records/file_errors.h.
void OpenChannel(std::string_view fileName, int16_t channel, ChannelMode mode);

// The name of the file open on `channel` as it was given, each part spelt as it
// stands on disk (`/srv/bbs/FREQ.TXT` for /srv/bbs/freq.txt when that is the
// entry; a link in the name is named, not what it leads to). 52 on a channel
// that is not open.
std::string_view ChannelPath(int16_t channel);

// What the file open on `channel` lets others do, for its backup. Fails with
// 52 (no such channel), 7 (no memory for it) and the look-up's failures,
// numbered as for an open for reading.
ListAccess ChannelListAccess(int16_t channel);

// OpenChannel for the job's own files: the directory the name leads into (after
// its links) is locked for the job, into `locks`, before the file is opened
// through it (platform/locks.h); a directory `locks` holds already is not
// locked again. Fails as OpenChannel does, and with 70 when another
// holds that directory's lock, before anything is created or cut. With
// `backupOf`, the list's access, the file is the list's backup, opened
// ForWriting under the backup's rules (OpenBackupForWriting, platform/files.h).
void OpenLockedChannel(std::string_view fileName, int16_t channel, ChannelMode mode,
                       DirectoryLocks& locks, const ListAccess* backupOf = nullptr);

// Writes out a ForWriting channel's pending cut and buffer, closes the file and
// frees the channel, also when the close fails. A short write (61) frees it too;
// another failed write-out leaves it open with its buffer dropped. A channel that
// is not open is ignored; 52 for a number outside 1..255.
void CloseChannel(int16_t channel);

// CloseChannel on every open channel, lowest number first.
void CloseAllChannels();

// The reads take the list's line rules (records/line_rules.h) over the channel's
// blocks.

// The file open on a ForReading channel as it is now, and what the channel
// has read of it.
struct ChannelReadState {
  int Errno = 0;  // 0, or the errno of the look-up of its stamp (fstat)
  FileStamp Stamp;
  uint64_t BytesRead = 0;   // what the system's reads gave, in all
  bool MetFileEnd = false;  // a read found the physical end of the file
};

// The state of the ForReading channel `channel`: 52 when it is not open, 75
// when it is open ForWriting.
ChannelReadState ChannelFileNow(int16_t channel);

// True when no usable byte remains: physical end of file or a Ctrl-Z. Looks one
// byte ahead without consuming it. Where the data ended at a Ctrl-Z, the test
// that meets that end reads the rest of the file: anything there but padding
// (Ctrl-Z, NUL, CR, LF, TAB, blank) would be entries dropped unseen, and is 62,
// naming the line of the Ctrl-Z. 52 on a channel that is not open, 75 on one
// open ForWriting; the mapped read failures.
bool AtEndOfData(int16_t channel);

// The next line of the list: its first RecordLength characters; the rest of a
// longer line is read and dropped. A CR LF, an LF and a CR each end a line (an
// LF then a CR are two line ends, with an empty line between them); NULs are
// dropped, also between a CR and its LF; a Ctrl-Z or the physical end of the
// file ends the data and the last line. TextCut tells whether what was dropped
// held more than blanks. So no line holds a CR or an LF, and
// records read, written with WriteTextLine and read again come back the same.
// 52 on a channel that is not open, 75 on one open ForWriting, 62 when no usable
// byte is left; the mapped read failures.
LineText ReadTextLine(int16_t channel);

// ChannelPath as an absolute path: the current directory as the system spells
// it, then that path (the path alone where the directory cannot be told), for
// the line on standard error. 52 on a channel that is not open.
std::string_view ChannelAbsolutePath(int16_t channel);

// Appends `text`, then CR LF, writing out the 512 buffered bytes whenever a byte
// is to go into a full buffer. 52 on a channel that is not open, 75 on one open
// ForReading; 61 on a short write, which closes and frees the channel first; the
// mapped write failures, which drop the buffered bytes.
void WriteTextLine(int16_t channel, std::string_view text);

// ---- For the tests only: the program itself never calls these. ----

// Whether any channel is open, for the tests that check that a failure frees
// what it should.
bool AnyChannelOpen();
