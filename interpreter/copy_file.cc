// COPY: resolve both names, refuse what may not be copied or written, and have
// the destination replaced atomically (or a device written straight through).
#include "interpreter/copy_file.h"

#include <cerrno>
#include <cstring>

#include "interpreter/command_line.h"
#include "platform/descriptors.h"
#include "platform/names.h"
#include "platform/replace.h"

namespace {

CopyResult Result(CopyStatus status, int error = 0) { return {status, error}; }
CopyResult ReadFailure(int error) { return Result(StatusOfReadError(error), error); }
CopyResult WriteFailure(int error) { return Result(StatusOfWriteError(error), error); }

CopyResult ResultOf(const CopyOutcome& outcome) {
  if (outcome.Error == 0) return Result(CopyStatus::Copied);
  return outcome.SourceFailed ? ReadFailure(outcome.Error) : WriteFailure(outcome.Error);
}

// Copies the open source, named `sourceName` in its directory, to `destination`.
CopyResult CopyIntoDestination(int in, const FileFacts& source, const std::string& sourceName,
                               const std::string& destination) {
  // A destination that cannot be looked up is not written: copying to the name
  // as written could make a second file beside the one meant.
  int listing = 0;
  std::string path = HostPath(destination, &listing);
  if (listing != 0) return WriteFailure(listing);
  if (LookUpPath(path).IsDirectory) {
    path = ResolvePath(path + "/" + sourceName, &listing);
    if (listing != 0) return WriteFailure(listing);
  }
  int error = 0;
  const std::string target = FollowLinks(path, error);
  if (target.empty()) return WriteFailure(error);

  const FileFacts existing = LookUpEntry(target);
  if (existing.Error == ENOENT) return ResultOf(ReplaceFileAtomically(in, target, nullptr));
  if (existing.Error != 0) return WriteFailure(existing.Error);
  if (SameFile(existing, source)) return Result(CopyStatus::SameFile);
  if (existing.IsDirectory) return Result(CopyStatus::AccessDenied);
  if (!existing.IsRegular) return ResultOf(CopyOntoDevice(in, target));
  // The read-only attribute is the owner-write bit, whoever runs the copy.
  if (!existing.OwnerWritable) return Result(CopyStatus::AccessDenied);
  return ResultOf(ReplaceFileAtomically(in, target, &existing));
}

}  // namespace

CopyStatus StatusOfReadError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return CopyStatus::SourceMissing;
    case EACCES:
    case EPERM:
    case EISDIR: return CopyStatus::AccessDenied;
    case ENOMEM: return CopyStatus::OutOfMemory;
    default: return CopyStatus::Failed;
  }
}

CopyStatus StatusOfWriteError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return CopyStatus::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return CopyStatus::AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CopyStatus::DiskFull;
    case ENOMEM: return CopyStatus::OutOfMemory;
    default: return CopyStatus::Failed;
  }
}

CopyResult CopyFile(const std::string& source, const std::string& destination) {
  int listing = 0;
  const std::string sourcePath = HostPath(source, &listing);
  if (listing != 0) return ReadFailure(listing);
  const OpenedDescriptor in = OpenToRead(sourcePath);
  if (in.Error != 0) return ReadFailure(in.Error);
  const FileFacts sourceFacts = LookUpOpenFile(in.Descriptor);
  CopyResult result;
  if (sourceFacts.Error != 0) {
    result = Result(CopyStatus::Failed, sourceFacts.Error);
  } else if (sourceFacts.IsDirectory) {
    result = Result(CopyStatus::AccessDenied);
  } else {
    result = CopyIntoDestination(in.Descriptor, sourceFacts, BaseNameOf(sourcePath), destination);
  }
  CloseDescriptor(in.Descriptor);
  return result;
}

StatusText StatusMessage(const CopyResult& result) {
  switch (result.Status) {
    case CopyStatus::Copied: return {"        1 file(s) copied.", ""};
    case CopyStatus::SourceMissing: return {"File not found", ""};
    case CopyStatus::AccessDenied: return {"Access denied", ""};
    case CopyStatus::SameFile: return {"File cannot be copied onto itself", ""};
    case CopyStatus::PathNotFound: return {"Path not found", ""};
    case CopyStatus::DiskFull: return {"Insufficient disk space", ""};
    case CopyStatus::OutOfMemory: return {InsufficientMemory, ""};
    case CopyStatus::Failed: break;
  }
  return {"Copy failed: ", std::strerror(result.SystemError)};
}
