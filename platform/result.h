// What a call of the platform layer hands back where a value comes back: the
// value, or the errno of the system call that failed.
#pragma once

template <typename T>
struct Result {
  T Value{};
  int Errno = 0;  // 0 when Value holds what was asked for; else Value is T{}
};
