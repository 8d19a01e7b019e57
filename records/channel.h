// Numbered file channels (1 to 255), each on one open file with a 512-byte buffer.
// Every failure is raised as an error number (failure/raise.h) and never returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class ChannelMode { ForReading, ForWriting };

inline constexpr int ChannelBufferSize = 512;

// Opens `fileName` on `channel`. ForReading: an existing file, read only.
// ForWriting: the existing file or a new one, cut to length 0 at the first
// write to it. Fails with 52 (number outside 1..255), 55 (channel in use, or the
// file already open on another channel), 7 and the mapped system failures.
void OpenChannel(std::string_view fileName, int16_t channel, ChannelMode mode);

// Writes out a ForWriting channel's pending cut and buffer, closes the file and
// frees the channel, also when that fails. A channel that is not open is ignored.
void CloseChannel(int16_t channel);

// CloseChannel on every open channel, lowest number first.
void CloseAllChannels();

// Whether any channel is open.
bool AnyChannelOpen();

// True when no usable byte remains: physical end of file or a Ctrl-Z. Looks one
// byte ahead without consuming it. 52 on a channel that is not open.
bool AtEndOfData(int16_t channel);

// The next line by the list-file rules. Only its first RecordLength characters
// are returned; the rest of the line is read and dropped. 52 on a channel that
// is not open, 62 when no usable byte is left.
std::string ReadTextLine(int16_t channel);

// Appends `text`, then CR LF. 52 on a channel that is not open; 61 on a short
// write, which closes and frees the channel first.
void WriteTextLine(int16_t channel, std::string_view text);
