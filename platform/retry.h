// The one retry of a system call that a signal cut short.
#pragma once

#include <cerrno>

// Makes `call` (a system call that returns -1 and sets errno on failure) again
// for as long as it fails with EINTR, and returns its first other result; errno
// is the call's own. Never for close: on Linux the descriptor is released even
// when close reports EINTR, so a second close could close a descriptor that
// another open has been given meanwhile.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}
