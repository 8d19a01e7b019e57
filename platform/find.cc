// Finding a file part by part on directory descriptors (openat, fstatat,
// readlinkat), and opening what was found through the same descriptor.
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/names.h"
#include "platform/retry.h"

namespace {

constexpr size_t MaxLinks = 40;       // as the kernel allows before ELOOP
constexpr size_t MaxLinkText = 4096;  // a link text this long is too long (ENAMETOOLONG)

// A part of the path still to go.
struct Part {
  std::string Text;
  bool AsWritten = false;  // from a link's text: a host path, taken exactly as written
  bool LastGiven = false;  // the last part of the name as given
};

// The parts of `path` between its slashes; a path that ends in a slash names
// a directory, so "." stands for what follows it.
std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (!path.empty() && path.back() == '/') parts.emplace_back(".");
  return parts;
}

int OpenDirectory(int at, const char* name) {
  return RetryOnInterrupt(
      [&] { return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// Puts `next` in the place of `directory`, which is closed.
void MoveTo(int& directory, int next) {
  close(directory);
  directory = next;
}

// The text of the link `name` in `directory`. Returns 0 or an errno.
int ReadLinkAt(int directory, const std::string& name, std::string& text) {
  std::vector<char> buffer(MaxLinkText);
  const ssize_t size = readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
  if (size < 0) return errno;
  if (static_cast<size_t>(size) == buffer.size()) return ENAMETOOLONG;
  if (size == 0) return ENOENT;
  text.assign(buffer.data(), static_cast<size_t>(size));
  return 0;
}

FoundFile NotFound(int error, bool missingOnTheWay) {
  FoundFile found;
  found.Error = error;
  found.MissingOnTheWay = missingOnTheWay;
  return found;
}

}  // namespace

int MatchEntry(int directory, const std::string& part, std::string& match) {
  match.clear();
  const int descriptor =
      RetryOnInterrupt([&] { return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (descriptor < 0) return errno;
  DIR* stream = fdopendir(descriptor);
  if (stream == nullptr) {
    const int error = errno;
    close(descriptor);
    return error;
  }
  int matches = 0;
  int error = 0;
  for (;;) {
    errno = 0;  // readdir leaves errno alone at the end of the directory
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !SameNameIgnoringCase(name, part)) continue;
    if (++matches == 1) match = name;
  }
  closedir(stream);
  if (error != 0 || matches > 1) match.clear();
  if (error != 0) return error;
  return matches > 1 ? ENOTUNIQ : 0;
}

FoundFile FindFile(std::string_view name) {
  std::deque<Part> parts;
  const std::vector<std::string> given = PartsOf(name);
  for (size_t i = 0; i < given.size(); ++i)
    parts.push_back({given[i], false, i + 1 == given.size()});
  if (parts.empty()) return NotFound(ENOENT, false);  // "" names nothing
  int directory = OpenDirectory(AT_FDCWD, name[0] == '/' ? "/" : ".");
  if (directory < 0) return NotFound(errno, false);

  FoundFile found;
  std::vector<uint32_t> linkOwners;
  int error = 0;
  bool missingOnTheWay = false;
  while (!parts.empty()) {
    const Part part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();

    if (part.Text == "." || part.Text == "..") {
      if (part.Text == "..") {
        const int up = OpenDirectory(directory, "..");
        if (up < 0) {
          error = errno;
          break;
        }
        MoveTo(directory, up);
      }
      if (part.LastGiven) found.GivenEntry = part.Text;
      if (last) {
        found.Entry.assign(1, '.');  // the directory itself
        found.Facts = LookUpOpenFile(directory);
        error = found.Facts.Error;
        found.Exists = error == 0;
      }
      continue;
    }

    std::string entry = part.Text;
    if (!part.AsWritten) {
      std::string match;
      error = MatchEntry(directory, part.Text, match);
      if (error != 0) break;
      if (!match.empty()) entry = match;
    }
    if (part.LastGiven) found.GivenEntry = entry;
    const FileFacts facts = LookUpEntryAt(directory, entry);
    if (facts.Error == ENOENT) {
      if (last) {
        // A file to create, by the name as written. A link's name was not
        // matched above: it must not make a twin of an entry that differs from
        // it only in case (the list, through a dangling backup link).
        if (part.AsWritten) {
          std::string twin;
          error = MatchEntry(directory, entry, twin);
          if (error == 0 && !twin.empty()) error = ENOTUNIQ;
          if (error != 0) break;
        }
        found.Entry = entry;
      } else {
        error = ENOENT;
        missingOnTheWay = true;
      }
      break;
    }
    if (facts.Error != 0) {
      error = facts.Error;
      break;
    }
    if (facts.IsSymbolicLink) {
      if (linkOwners.size() == MaxLinks) {
        error = ELOOP;
        break;
      }
      linkOwners.push_back(facts.Owner);
      std::string text;
      error = ReadLinkAt(directory, entry, text);
      if (error != 0) break;
      const std::vector<std::string> target = PartsOf(text);
      for (auto at = target.rbegin(); at != target.rend(); ++at)
        parts.push_front({*at, true, false});
      if (text[0] == '/') {
        const int root = OpenDirectory(AT_FDCWD, "/");
        if (root < 0) {
          error = errno;
          break;
        }
        MoveTo(directory, root);
      }
      continue;
    }
    if (last) {
      found.Entry = entry;
      found.Exists = true;
      found.Facts = facts;
      break;
    }
    if (!facts.IsDirectory) {
      error = ENOTDIR;
      break;
    }
    const int next = OpenDirectory(directory, entry.c_str());
    if (next < 0) {
      error = errno;
      break;
    }
    MoveTo(directory, next);
  }

  // The links are judged once it is known where they lead: a link of another
  // user is followed only to that user's own file, a dangling one never.
  if (error == 0 || missingOnTheWay) {
    const uint32_t user = geteuid();
    const bool toAFile = error == 0 && found.Exists;
    for (const uint32_t owner : linkOwners) {
      if (owner == user || owner == 0 || (toAFile && owner == found.Facts.Owner)) continue;
      error = EACCES;
      missingOnTheWay = false;
      break;
    }
  }
  if (error != 0) {
    close(directory);
    return NotFound(error, missingOnTheWay);
  }
  found.Directory = directory;
  return found;
}

void ReleaseFoundFile(FoundFile& found) {
  if (found.Directory >= 0) close(found.Directory);
  found.Directory = -1;
}

int NotARegularFile(const FileFacts& facts) {
  if (facts.IsRegular) return 0;
  return facts.IsDirectory ? EISDIR : EACCES;
}

OpenedDescriptor OpenFoundFile(const FoundFile& found, FileAccess access) {
  OpenedDescriptor opened;
  opened.Error = NotARegularFile(found.Facts);
  if (opened.Error == 0 && access != FileAccess::Read && !found.Facts.OwnerWritable) {
    opened.Error = EACCES;  // the read-only attribute, checked here because root may write anyway
  }
  if (opened.Error != 0) return opened;
  int flags = access == FileAccess::Read ? O_RDONLY : O_WRONLY;
  if (access == FileAccess::Append) flags |= O_APPEND;
  const int descriptor = RetryOnInterrupt([&] {
    return openat(found.Directory, found.Entry.c_str(),
                  flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (descriptor < 0) {
    opened.Error = errno;
    return opened;
  }
  // The entry may have been replaced since it was looked at: only the file
  // found is taken.
  const FileFacts facts = LookUpOpenFile(descriptor);
  int error = facts.Error;
  if (error == 0) error = NotARegularFile(facts);
  if (error == 0 && !SameFile(facts, found.Facts)) error = EACCES;
  // F_SETFL takes only the status flags: O_APPEND stays, O_NONBLOCK goes.
  if (error == 0 && fcntl(descriptor, F_SETFL, flags) != 0) error = errno;
  if (error != 0) {
    close(descriptor);
    opened.Error = error;
    return opened;
  }
  opened.Descriptor = descriptor;
  return opened;
}

OpenedDescriptor CreateFoundFile(const FoundFile& found, bool append) {
  const int flags =
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0);
  OpenedDescriptor opened;
  const int descriptor =
      RetryOnInterrupt([&] { return openat(found.Directory, found.Entry.c_str(), flags, 0666); });
  if (descriptor < 0) {
    opened.Error = errno;
  } else {
    opened.Descriptor = descriptor;
  }
  return opened;
}
