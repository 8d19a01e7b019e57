// Finding a file part by part on directory descriptors (openat, fstatat,
// readlinkat), and opening what was found through the same descriptor.
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "platform/names.h"
#include "platform/open.h"
#include "platform/refusal.h"

namespace {

constexpr size_t MaxLinks = 40;       // as the kernel allows before ELOOP
constexpr size_t MaxLinkText = 4096;  // a link text this long is too long (ENAMETOOLONG)

// A part of the path still to go.
struct PathPart {
  std::string Text;
  bool AsWritten = false;  // from a link's text: a host path, taken exactly as written
  bool LastGiven = false;  // the last part of the name as given
};

// A link of another account met on the way: where it is and what it says.
struct LinkOfAnother {
  uint32_t Owner;
  std::string Path, Text;
};

// Where a search stands: the directory reached, the parts still to go, the
// owners of the links met so far, and what is known of the file.
struct Walk {
  int Directory = -1;  // an O_PATH descriptor, owned by the walk
  std::deque<PathPart> Parts;
  std::vector<uint32_t> LinkOwners;
  std::vector<LinkOfAnother> OthersLinks;  // the links of other accounts, to tell a refusal
  bool MissingOnTheWay = false;
  FoundFile Found;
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

Result<int> OpenDirectory(int at, const char* name) {
  return OpenAt(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
}

// Makes the directory `name` of `at` the one the walk stands in. Returns 0
// or the errno of the open.
int EnterDirectory(Walk& walk, int at, const char* name) {
  const Result<int> next = OpenDirectory(at, name);
  if (next.Errno != 0) return next.Errno;
  close(walk.Directory);
  walk.Directory = next.Value;
  return 0;
}

// Spells the part of the given name just taken, `spelt` as it stands on disk,
// into the path of the file found.
void SpellGivenPart(Walk& walk, const std::string& spelt) {
  std::string& path = walk.Found.Path;
  if (!path.empty() && path.back() != '/') path += '/';
  path += spelt;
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

// "." stays where the walk is, ".." goes up; as the last part, the directory
// reached is the file found.
int TakeDots(Walk& walk, const PathPart& part, bool last) {
  if (part.Text == "..") {
    if (const int error = EnterDirectory(walk, walk.Directory, ".."); error != 0) return error;
  }
  if (!part.AsWritten) SpellGivenPart(walk, part.Text);
  if (part.LastGiven) walk.Found.GivenEntry = part.Text;
  if (!last) return 0;
  walk.Found.Entry.assign(1, '.');  // the directory itself
  const Result<FileFacts> facts = LookUpOpenFile(walk.Directory);
  walk.Found.Facts = facts.Value;
  walk.Found.Exists = facts.Errno == 0;
  return facts.Errno;
}

// The entry of the walk's directory that `part` names: the single one that
// matches it without regard to case, or the part as written when none does
// or when it came from a link's text.
int MatchPart(Walk& walk, const PathPart& part, std::string& entry) {
  entry = part.Text;
  if (!part.AsWritten) {
    std::string match;
    if (const int error = MatchEntry(walk.Directory, part.Text, match); error != 0) return error;
    if (!match.empty()) entry = match;
    SpellGivenPart(walk, entry);
  }
  if (part.LastGiven) walk.Found.GivenEntry = entry;
  return 0;
}

// A missing last part names the file to create, by the name as written. A
// link's name was not matched: it must not make a twin of an entry that
// differs from it only in case (the list, through a dangling backup link).
int NameFileToCreate(Walk& walk, const PathPart& part, const std::string& entry) {
  if (part.AsWritten) {
    std::string twin;
    const int error = MatchEntry(walk.Directory, entry, twin);
    if (error != 0) return error;
    if (!twin.empty()) {
      NoteRefusal(Refusal::Twin, walk.Directory, entry);
      SetRefusalOther(twin);
      return ENOTUNIQ;
    }
  }
  walk.Found.Entry = entry;
  return 0;
}

// Puts the text of the link `entry` in front of the parts still to go, noting
// its owner; a text that starts with a slash starts again from the root.
int FollowLink(Walk& walk, const std::string& entry, uint32_t owner) {
  if (walk.LinkOwners.size() == MaxLinks) return ELOOP;
  walk.LinkOwners.push_back(owner);
  std::string text;
  if (const int error = ReadLinkAt(walk.Directory, entry, text); error != 0) return error;
  if (!TrustedOwner(owner)) {  // noted, to name it if the judge refuses it
    static char path[4200];    // off the stack, which may be small
    PathOfEntry(walk.Directory, entry, path, sizeof path);
    walk.OthersLinks.push_back({owner, path, text});
  }
  const std::vector<std::string> target = PartsOf(text);
  for (auto at = target.rbegin(); at != target.rend(); ++at)
    walk.Parts.push_front({*at, true, false});
  return text[0] == '/' ? EnterDirectory(walk, AT_FDCWD, "/") : 0;
}

// The directory that holds the name's own last part, a link: where the name
// stands, which the link's text then leaves.
int NoteGivenDirectory(Walk& walk) {
  const Result<FileFacts> directory = LookUpOpenFile(walk.Directory);
  if (directory.Errno != 0) return directory.Errno;
  walk.Found.GivenEntryIsLink = true;
  walk.Found.GivenDirectoryDevice = directory.Value.Device;
  walk.Found.GivenDirectoryInode = directory.Value.Inode;
  return 0;
}

// Takes the next part of the path: one step of the walk. Returns 0 or the
// errno that ends the search.
int TakeStep(Walk& walk) {
  const PathPart part = std::move(walk.Parts.front());
  walk.Parts.pop_front();
  const bool last = walk.Parts.empty();
  if (part.Text == "." || part.Text == "..") return TakeDots(walk, part, last);

  std::string entry;
  if (const int error = MatchPart(walk, part, entry); error != 0) return error;
  const Result<FileFacts> lookedUp = LookUpEntryAt(walk.Directory, entry);
  if (lookedUp.Errno == ENOENT && last) return NameFileToCreate(walk, part, entry);
  if (lookedUp.Errno == ENOENT) walk.MissingOnTheWay = true;
  if (lookedUp.Errno != 0) return lookedUp.Errno;
  const FileFacts& facts = lookedUp.Value;
  if (facts.IsSymbolicLink && part.LastGiven) {
    if (const int error = NoteGivenDirectory(walk); error != 0) return error;
  }
  if (facts.IsSymbolicLink) return FollowLink(walk, entry, facts.Owner);
  if (last) {
    walk.Found.Entry = entry;
    walk.Found.Exists = true;
    walk.Found.Facts = facts;
    return 0;
  }
  if (!facts.IsDirectory) return ENOTDIR;
  return EnterDirectory(walk, walk.Directory, entry.c_str());
}

// The links are judged once it is known where they lead: a link of another
// user is followed only to that user's own file, a dangling one never. A
// search that failed is judged only when a directory on the way is missing.
int JudgeLinks(const Walk& walk, int error) {
  if (error != 0 && !walk.MissingOnTheWay) return error;
  const bool toAFile = error == 0 && walk.Found.Exists;
  const std::optional<uint32_t> fileOwner =
      toAFile ? std::optional<uint32_t>(walk.Found.Facts.Owner) : std::nullopt;
  for (const uint32_t owner : walk.LinkOwners) {
    if (TrustedOwner(owner, fileOwner)) continue;
    for (const LinkOfAnother& link : walk.OthersLinks) {
      if (link.Owner != owner) continue;
      NoteRefusal(Refusal::UntrustedLink, AT_FDCWD, link.Path).Owner = owner;
      SetRefusalOther(link.Text);
      break;
    }
    return EACCES;
  }
  return error;
}

FoundFile NotFound(int error, bool missingOnTheWay) {
  FoundFile found;
  found.Errno = error;
  found.MissingOnTheWay = missingOnTheWay;
  return found;
}

// A FIFO, socket or device where a regular file must be.
void NoteNotRegular(const FoundFile& found) {
  struct stat facts;
  const char* kind = "a special file";
  if (fstatat(found.Directory, found.Entry.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISFIFO(facts.st_mode)) kind = "a FIFO";
    if (S_ISSOCK(facts.st_mode)) kind = "a socket";
    if (S_ISCHR(facts.st_mode)) kind = "a character device";
    if (S_ISBLK(facts.st_mode)) kind = "a block device";
  }
  NoteRefusal(Refusal::NotRegular, found.Directory, found.Entry);
  SetRefusalOther(kind);
}

// The system refused an open (EACCES, EPERM): whose the file is, or its
// directory for a create, its mode, and its immutable and append-only flags.
void NoteNotPermitted(const FoundFile& found, bool forWriting, bool toCreate, int error) {
  if (error != EACCES && error != EPERM) return;
  RefusalNote& note = NoteRefusal(Refusal::NotPermitted, found.Directory, found.Entry);
  note.ForWriting = forWriting;
  note.ToCreate = toCreate;
  const Result<FileFacts> facts =
      toCreate ? LookUpOpenFile(found.Directory) : LookUpEntryAt(found.Directory, found.Entry);
  if (facts.Errno == 0) {
    note.Owner = facts.Value.Owner;
    note.Mode = facts.Value.ModeBits;
  }
  const FileFlags flags = FlagsOfEntry(found.Directory, toCreate ? "." : found.Entry.c_str());
  note.Immutable = flags.Immutable;
  note.AppendOnly = flags.AppendOnly;
}

}  // namespace

int ForEachEntry(int directory, void (*visit)(void* context, std::string_view name, int listing),
                 void* context) {
  const Result<int> opened = OpenDirectoryItself(directory);
  if (opened.Errno != 0) return opened.Errno;
  const int descriptor = opened.Value;
  DIR* stream = fdopendir(descriptor);
  if (stream == nullptr) {
    const int error = errno;
    close(descriptor);
    return error;
  }
  try {
    for (;;) {
      errno = 0;  // readdir leaves errno alone at the end of the directory
      const dirent* entry = readdir(stream);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(context, name, descriptor);
    }
  } catch (...) {
    closedir(stream);
    throw;
  }
  const int error = errno;
  closedir(stream);
  return error;
}

int MatchEntry(int directory, const std::string& part, std::string& match) {
  match.clear();
  int matches = 0;
  auto visit = [&](std::string_view name, int listing) {
    if (!SameNameIgnoringCase(name, part)) return;
    if (++matches == 1) {
      match = name;
    } else if (matches == 2) {
      // The two in the order of their names, whatever the directory's order.
      const bool first = std::string_view(match) < name;
      NoteRefusal(Refusal::Twin, listing, first ? std::string_view(match) : name);
      SetRefusalOther(first ? name : std::string_view(match));
    }
  };
  const int error = ForEachEntryOf(directory, visit);
  if (error != 0 || matches > 1) match.clear();
  if (error != 0) return error;
  return matches > 1 ? ENOTUNIQ : 0;
}

FoundFile FindFile(std::string_view name) {
  Walk walk;
  const std::vector<std::string> given = PartsOf(name);
  if (given.empty()) return NotFound(ENOENT, false);  // "" names nothing
  for (size_t i = 0; i < given.size(); ++i)
    walk.Parts.push_back({given[i], false, i + 1 == given.size()});
  const Result<int> start = OpenDirectory(AT_FDCWD, name[0] == '/' ? "/" : ".");
  if (start.Errno != 0) return NotFound(start.Errno, false);
  walk.Directory = start.Value;
  if (name[0] == '/') walk.Found.Path.assign(1, '/');

  int error = 0;
  while (error == 0 && !walk.Parts.empty()) error = TakeStep(walk);
  error = JudgeLinks(walk, error);
  if (error != 0) {
    close(walk.Directory);
    return NotFound(error, error == ENOENT && walk.MissingOnTheWay);
  }
  walk.Found.Directory = walk.Directory;
  return walk.Found;
}
void ReleaseFoundFile(FoundFile& found) {
  if (found.Directory >= 0) close(found.Directory);
  found.Directory = -1;
}

int ErrnoUnlessRegular(const FileFacts& facts) {
  if (facts.IsRegular) return 0;
  return facts.IsDirectory ? EISDIR : EACCES;
}

int ErrnoUnlessWritable(const FileFacts& facts) {
  if (const int error = ErrnoUnlessRegular(facts); error != 0) return error;
  // The read-only attribute, checked here because root may write anyway.
  return facts.OwnerWritable ? 0 : EACCES;
}

OpenedDescriptor OpenFoundFile(const FoundFile& found, FileAccess access) {
  const int refused = access == FileAccess::Read ? ErrnoUnlessRegular(found.Facts)
                                                 : ErrnoUnlessWritable(found.Facts);
  if (refused == EACCES && !found.Facts.IsRegular) NoteNotRegular(found);
  if (refused == EACCES && found.Facts.IsRegular) {
    NoteRefusal(Refusal::ReadOnly, found.Directory, found.Entry).Mode = found.Facts.ModeBits;
  }
  if (refused != 0) return {-1, refused};
  int flags = access == FileAccess::Read ? O_RDONLY : O_WRONLY;
  if (access == FileAccess::Append) flags |= O_APPEND;
  const OpenedDescriptor opened =
      OpenAt(found.Directory, found.Entry.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (opened.Errno != 0) {
    NoteNotPermitted(found, access != FileAccess::Read, false, opened.Errno);
    return opened;
  }
  const int descriptor = opened.Value;
  // The entry may have been replaced since it was looked at: only the file
  // found is taken.
  const Result<FileFacts> facts = LookUpOpenFile(descriptor);
  int error = facts.Errno;
  if (error == 0) error = ErrnoUnlessRegular(facts.Value);
  if (error == 0 && !SameFile(facts.Value, found.Facts)) {
    error = EACCES;
    NoteRefusal(Refusal::Replaced, found.Directory, found.Entry);
  }
  // F_SETFL takes only the status flags: O_APPEND stays, O_NONBLOCK goes.
  if (error == 0 && fcntl(descriptor, F_SETFL, flags) != 0) error = errno;
  if (error != 0) {
    close(descriptor);
    return {-1, error};
  }
  return opened;
}

OpenedDescriptor CreateFoundFile(const FoundFile& found, bool append, uint32_t permissions) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | (append ? O_APPEND : 0);
  const OpenedDescriptor opened = OpenAt(found.Directory, found.Entry.c_str(), flags, permissions);
  if (opened.Errno != 0) NoteNotPermitted(found, true, true, opened.Errno);
  return opened;
}
