// The message texts of the error numbers.
#include "failure/errors.h"

const char* ErrorMessages(int16_t number) {
  switch (number) {
    case Err::IllegalFunctionCall: return "Illegal function call";
    case Err::Overflow: return "Overflow";
    case Err::OutOfMemory: return "Out of memory";
    case Err::TypeMismatch: return "Type mismatch";
    case Err::OutOfStringSpace: return "Out of string space";
    case Err::DeviceFault: return "Device fault";
    case Err::BadFileNameOrNumber: return "Bad file name or number";
    case Err::FileNotFound: return "File not found";
    case Err::FileAlreadyOpen: return "File already open";
    case Err::DeviceIOError: return "Device I/O error";
    case Err::DiskFull: return "Disk full";
    case Err::InputPastEndOfFile: return "Input past end of file";
    case Err::TooManyFiles: return "Too many files";
    case Err::DeviceUnavailable: return "Device unavailable";
    case Err::PermissionDenied: return "Permission denied";
    case Err::DiskNotReady: return "Disk not ready";
    case Err::DiskMediaError: return "Disk-media error";
    case Err::PathFileAccessError: return "Path/File access error";
    case Err::PathNotFound: return "Path not found";
  }
  return "";
}
