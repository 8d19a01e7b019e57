// The error numbers the program raises, and their message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Err {
inline constexpr int16_t IllegalFunctionCall = 5;
inline constexpr int16_t Overflow = 6;
inline constexpr int16_t OutOfMemory = 7;
inline constexpr int16_t TypeMismatch = 13;
inline constexpr int16_t OutOfStringSpace = 14;
inline constexpr int16_t DeviceFault = 25;
inline constexpr int16_t BadFileNameOrNumber = 52;
inline constexpr int16_t FileNotFound = 53;
inline constexpr int16_t FileAlreadyOpen = 55;
inline constexpr int16_t DeviceIOError = 57;
inline constexpr int16_t DiskFull = 61;
inline constexpr int16_t InputPastEndOfFile = 62;
inline constexpr int16_t TooManyFiles = 67;
inline constexpr int16_t DeviceUnavailable = 68;
inline constexpr int16_t PermissionDenied = 70;
inline constexpr int16_t DiskNotReady = 71;
inline constexpr int16_t DiskMediaError = 72;
inline constexpr int16_t PathFileAccessError = 75;
inline constexpr int16_t PathNotFound = 76;
}  // namespace Err

// The message texts by error number, as the fatal report shows them: one row
// for each number the program raises.
struct ErrorMessageRow {
  int16_t Number;
  const char* Text;
};
inline constexpr ErrorMessageRow ErrorMessages[] = {
    {Err::IllegalFunctionCall, "Illegal function call"},
    {Err::Overflow, "Overflow"},
    {Err::OutOfMemory, "Out of memory"},
    {Err::TypeMismatch, "Type mismatch"},
    {Err::OutOfStringSpace, "Out of string space"},
    {Err::DeviceFault, "Device fault"},
    {Err::BadFileNameOrNumber, "Bad file name or number"},
    {Err::FileNotFound, "File not found"},
    {Err::FileAlreadyOpen, "File already open"},
    {Err::DeviceIOError, "Device I/O error"},
    {Err::DiskFull, "Disk full"},
    {Err::InputPastEndOfFile, "Input past end of file"},
    {Err::TooManyFiles, "Too many files"},
    {Err::DeviceUnavailable, "Device unavailable"},
    {Err::PermissionDenied, "Permission denied"},
    {Err::DiskNotReady, "Disk not ready"},
    {Err::DiskMediaError, "Disk-media error"},
    {Err::PathFileAccessError, "Path/File access error"},
    {Err::PathNotFound, "Path not found"},
};

// The message text of `number` from ErrorMessages; an empty text for a number
// the program never raises.
const char* ErrorMessage(int16_t number);

// A number as the reports show it: a blank (or "-" when negative), then the
// digits of its magnitude without leading zeros.
std::string NumberText(int32_t number);

// The longest NumberText: a sign and ten digits.
inline constexpr size_t NumberTextSize = 11;

// NumberText written into `text`, which holds NumberTextSize characters; gives
// how many it wrote. Takes no memory, for the reports that must not.
size_t WriteNumberText(int32_t number, char* text);
