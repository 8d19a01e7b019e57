// Open files as plain descriptors: the one write loop of both programs, and
// standard output and error.
#pragma once

#include <string_view>

// Writes all of `bytes` to `fd`: one write, and more only after a short one,
// each taking up where the last stopped; a write interrupted by a signal before
// it moved a byte (EINTR) is made again. Returns 0 when every byte is written,
// else the errno of the write that failed, or ENOSPC for a write that took no
// byte and gave no reason (the file takes nothing more). The bytes of earlier
// writes stay written.
int WriteAll(int fd, std::string_view bytes);

// WriteAll to standard output or standard error, a failure ignored: there is
// nowhere left to tell it.
void WriteStandardOutput(std::string_view bytes);
void WriteStandardError(std::string_view bytes);
