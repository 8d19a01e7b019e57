// The program-wide state of the records: the table of the numbered file channels.
#pragma once

#include <cstdint>
#include <string>

#include "records/channel.h"

inline constexpr int16_t LowestChannel = 1;
inline constexpr int16_t HighestChannel = 255;

// An open channel: its file, its mode and its 512-byte buffer.
struct FileChannel {
  std::string FullName;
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
};

// Channel n lives at Channels[n]; a null slot is a free channel.
extern FileChannel* Channels[HighestChannel + 1];
