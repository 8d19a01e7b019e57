// COPY: resolve both names, follow the destination's links, write a temporary
// file beside the target, flush it and rename it over the target.
#include "interpreter/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "interpreter/command_line.h"
#include "platform/descriptors.h"
#include "platform/names.h"

namespace {

constexpr int MaxLinkHops = 40;               // as the kernel allows before ELOOP
constexpr size_t MaxTemporaryBaseSize = 200;  // keeps the temporary's name under NAME_MAX

CopyResult Result(CopyStatus status, int error = 0) { return {status, error}; }

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The path that `path` leads to once every symbolic link on its last component
// is followed; a path that does not exist is returned as it stands, so that a
// dangling link creates its target. On failure returns "" with `error` set.
std::string FollowLinks(std::string path, int& error) {
  for (int hops = 0; hops < MaxLinkHops; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      error = errno;
      return "";
    }
    if (!S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(4096);
    const ssize_t size = readlink(path.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<size_t>(size) == target.size()) {
      error = size < 0 ? errno : ENAMETOOLONG;
      return "";
    }
    const std::string link(target.data(), static_cast<size_t>(size));
    // A relative link is relative to the directory that holds it.
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  error = ELOOP;
  return "";
}

// Copies everything from `from` to `to`; Copied, or the status of the failure.
CopyResult Pump(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result(StatusOfReadError(errno), errno);
    if (got == 0) return Result(CopyStatus::Copied);
    const int error = WriteAll(to, std::string_view(buffer.data(), static_cast<size_t>(got)));
    if (error != 0) return Result(StatusOfWriteError(error), error);
  }
}

// A device or pipe cannot be renamed over: its bytes go straight to it.
CopyResult WriteThrough(int in, const std::string& target) {
  const int out = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (out < 0) return Result(StatusOfWriteError(errno), errno);
  CopyResult result = Pump(in, out);
  if (close(out) != 0 && result.Status == CopyStatus::Copied) {
    result = Result(StatusOfWriteError(errno), errno);
  }
  return result;
}

// The temporary file is unlinked on every failure, so the target stays as it was.
CopyResult FailReplacing(int out, const std::string& temporary, CopyResult result) {
  if (out >= 0) close(out);
  unlink(temporary.c_str());
  return result;
}

CopyResult FailReplacing(int out, const std::string& temporary, int error) {
  return FailReplacing(out, temporary, Result(StatusOfWriteError(error), error));
}

// Writes the whole of `in` into a temporary file beside `target` and renames it
// over `target`. `old` is the target's status when it exists, else null.
CopyResult ReplaceAtomically(int in, const std::string& target, const struct stat* old) {
  const std::string directory = DirectoryOf(target);
  std::string temporary =
      directory + "/." + BaseNameOf(target).substr(0, MaxTemporaryBaseSize) + ".copy-XXXXXX";
  int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) return Result(StatusOfWriteError(errno), errno);

  if (old != nullptr && fchown(out, old->st_uid, old->st_gid) != 0) {
    // Not allowed to give the file away: still keep the group where we may.
    if (errno != EPERM) return FailReplacing(out, temporary, errno);
    if (fchown(out, static_cast<uid_t>(-1), old->st_gid) != 0 && errno != EPERM) {
      return FailReplacing(out, temporary, errno);
    }
  }
  // After fchown, which may clear mode bits.
  const mode_t mode = old != nullptr ? (old->st_mode & 0777) : (0666 & ~CurrentUmask());
  if (fchmod(out, mode) != 0) return FailReplacing(out, temporary, errno);

  const CopyResult pumped = Pump(in, out);
  if (pumped.Status != CopyStatus::Copied) return FailReplacing(out, temporary, pumped);
  if (fsync(out) != 0) return FailReplacing(out, temporary, errno);
  const int closed = close(out);
  out = -1;
  if (closed != 0) return FailReplacing(out, temporary, errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) return FailReplacing(out, temporary, errno);

  // Make the rename itself durable. The new content is in place by now, so a
  // file system that cannot sync a directory does not undo the copy.
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Result(CopyStatus::Copied);
}

// Copies the open source, named `sourceName` in its directory, to `destination`.
CopyResult CopyIntoDestination(int in, const struct stat& source, const std::string& sourceName,
                               const std::string& destination) {
  // A destination that cannot be looked up is not written: copying to the name
  // as written could make a second file beside the one meant.
  int listing = 0;
  std::string path = HostPath(destination, &listing);
  if (listing != 0) return Result(StatusOfWriteError(listing), listing);
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    path = ResolvePath(path + "/" + sourceName, &listing);
    if (listing != 0) return Result(StatusOfWriteError(listing), listing);
  }
  int error = 0;
  const std::string target = FollowLinks(path, error);
  if (target.empty()) return Result(StatusOfWriteError(error), error);

  if (lstat(target.c_str(), &info) != 0) {
    if (errno != ENOENT) return Result(StatusOfWriteError(errno), errno);
    return ReplaceAtomically(in, target, nullptr);
  }
  if (info.st_dev == source.st_dev && info.st_ino == source.st_ino) {
    return Result(CopyStatus::SameFile);
  }
  if (S_ISDIR(info.st_mode)) return Result(CopyStatus::AccessDenied);
  if (!S_ISREG(info.st_mode)) return WriteThrough(in, target);
  // The read-only attribute is the owner-write bit, whoever runs the copy.
  if ((info.st_mode & S_IWUSR) == 0) return Result(CopyStatus::AccessDenied);
  return ReplaceAtomically(in, target, &info);
}

}  // namespace

CopyStatus StatusOfReadError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return CopyStatus::SourceMissing;
    case EACCES:
    case EPERM:
    case EISDIR: return CopyStatus::AccessDenied;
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
    default: return CopyStatus::Failed;
  }
}

CopyResult CopyFile(const std::string& source, const std::string& destination) {
  int listing = 0;
  const std::string sourcePath = HostPath(source, &listing);
  if (listing != 0) return Result(StatusOfReadError(listing), listing);
  const int in = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return Result(StatusOfReadError(errno), errno);
  struct stat sourceInfo;
  CopyResult result;
  if (fstat(in, &sourceInfo) != 0) {
    result = Result(CopyStatus::Failed, errno);
  } else if (S_ISDIR(sourceInfo.st_mode)) {
    result = Result(CopyStatus::AccessDenied);
  } else {
    result = CopyIntoDestination(in, sourceInfo, BaseNameOf(sourcePath), destination);
  }
  close(in);
  return result;
}

std::string StatusMessage(const CopyResult& result) {
  switch (result.Status) {
    case CopyStatus::Copied: return "        1 file(s) copied.";
    case CopyStatus::SourceMissing: return "File not found";
    case CopyStatus::AccessDenied: return "Access denied";
    case CopyStatus::SameFile: return "File cannot be copied onto itself";
    case CopyStatus::PathNotFound: return "Path not found";
    case CopyStatus::DiskFull: return "Insufficient disk space";
    case CopyStatus::Failed: break;
  }
  return std::string("Copy failed: ") + std::strerror(result.SystemError);
}
