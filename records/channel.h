// Numbered file channels (1 to 255), each on one open file with a 512-byte buffer.
// Every failure is raised as an error number (failure/raise.h) and never returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/record.h"

enum class ChannelMode { ForReading, ForWriting };

inline constexpr int ChannelBufferSize = 512;

// Opens `fileName` on `channel`. ForReading: an existing file, read only.
// ForWriting: the existing file or a new one, cut to length 0 at the first
// write to it. Only regular files are opened (platform/files.h). Fails with 52
// (number outside 1..255), 55 (channel in use, or the file already open on
// another channel by the same name), 75 (ForWriting: the file is open on
// another channel by another name, through a link), 7 (no memory for the
// channel, for its name or for the names the system is asked about) and the
// system failures, numbered by records/file_errors.h.
void OpenChannel(std::string_view fileName, int16_t channel, ChannelMode mode);

// Writes out a ForWriting channel's pending cut and buffer, closes the file and
// frees the channel, also when the close fails. A short write (61) frees it too;
// another failed write-out leaves it open with its buffer dropped. A channel that
// is not open is ignored; 52 for a number outside 1..255.
void CloseChannel(int16_t channel);

// CloseChannel on every open channel, lowest number first.
void CloseAllChannels();

// Whether any channel is open. For the tests only, which check that a failure
// frees what it should; the program itself never asks.
bool AnyChannelOpen();

// True when no usable byte remains: physical end of file or a Ctrl-Z. Looks one
// byte ahead without consuming it. 52 on a channel that is not open, 75 on one
// open ForWriting; the mapped read failures.
bool AtEndOfData(int16_t channel);

// The next line of the list: its first RecordLength characters; the rest of a
// longer line is read and dropped. NULs are dropped; a Ctrl-Z or the physical end
// of the file ends the data and the last line. How lines end is decided by the
// 512-byte block (counted from the start of the file) that holds the first CR or
// LF of the data, once it is read:
// - when that block holds an LF and no CR before a Ctrl-Z, a CR, an LF and a
//   CR LF each end a line;
// - otherwise a CR or a CR LF ends a line, and an LF is a character of the line,
//   and so is a CR directly after it, unless the next byte other than NUL is an
//   LF: then that CR and LF end the line.
// So records read, written with WriteTextLine and read again come back the same.
// 52 on a channel that is not open, 75 on one open ForWriting, 62 when no usable
// byte is left; the mapped read failures.
LineText ReadTextLine(int16_t channel);

// Appends `text`, then CR LF, writing out the 512 buffered bytes whenever a byte
// is to go into a full buffer. 52 on a channel that is not open, 75 on one open
// ForReading; 61 on a short write, which closes and frees the channel first; the
// mapped write failures, which drop the buffered bytes.
void WriteTextLine(int16_t channel, std::string_view text);
