// The program-wide state of the records: the table of the numbered file channels.
#pragma once

#include <cstdint>
#include <string>

#include "records/channel.h"

inline constexpr int16_t LowestChannel = 1;
inline constexpr int16_t HighestChannel = 255;

// How the lines of a list end, decided by the 512-byte block holding the first CR
// or LF of its data.
enum class LineEnds {
  Undecided,  // no CR or LF met yet
  CrLf,       // a CR or CR LF ends a line; an LF is a character of the line
  CrOrLf,     // a CR, an LF and a CR LF each end a line
};

// An open channel: its file, its mode and its 512-byte buffer.
struct FileChannel {
  std::string FullName;
  ChannelMode Mode = ChannelMode::ForReading;
  int Descriptor = -1;
  bool IsEmpty = false;  // ForWriting: a regular file that was empty at the open
  uint64_t Device = 0;   // with Inode, which file it is
  uint64_t Inode = 0;
  unsigned char Buffer[ChannelBufferSize];
  int Count = 0;                        // bytes the buffer holds
  int Position = 0;                     // the next byte of the buffer (reading)
  bool AtEnd = false;                   // ForReading: the end of the usable data was met
  LineEnds Ends = LineEnds::Undecided;  // ForReading
  bool CutPending = false;              // ForWriting: the old content is still to go
};

// Channel n lives at Channels[n]; a null slot is a free channel.
extern FileChannel* Channels[HighestChannel + 1];
