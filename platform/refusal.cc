// The note of the last refusal, and absolute paths found without memory.
#include "platform/refusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/attributes.h"
#include "platform/descriptors.h"
#include "platform/open.h"

namespace {

RefusalNote Note;

void Copy(std::string_view text, char* to, size_t room) {
  // The last byte of `room` is kept for the NUL, so `room` must be at least 1: 0 would wrap around
  // to a huge size.
  const size_t taken = std::min(text.size(), room - 1);
  std::memcpy(to, text.data(), taken);
  to[taken] = '\0';
}

// The link /proc/self/fd/N: what the descriptor is open on.
bool ReadDescriptorLink(int descriptor, char* path, size_t room) {
  char link[64] = "/proc/self/fd/";
  size_t at = std::strlen(link);
  char digits[16];
  size_t count = 0;
  auto value = static_cast<unsigned>(descriptor);
  do {
    // The digits come out lowest first, 12 as '2' then '1', and are put into the link in reverse.
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) link[at++] = digits[--count];
  link[at] = '\0';
  const ssize_t length = readlink(link, path, room - 1);
  // A pipe or socket reads as text such as "pipe:[123]", which is no path.
  if (length <= 0 || path[0] != '/') return false;
  path[length] = '\0';
  return true;
}

}  // namespace

const RefusalNote& LastRefusal() { return Note; }

// The other fields keep their old values until NoteRefusal clears them.
void ForgetRefusal() { Note.Why = Refusal::None; }

void SetRefusalOther(std::string_view text) { Copy(text, Note.Other, sizeof Note.Other); }

FileFlags FlagsOfEntry(int directory, const char* entry) {
  // O_PATH needs no read permission on the entry, and with O_NOFOLLOW it opens a link itself.
  const Result<int> opened = OpenAt(directory, entry, O_PATH | O_NOFOLLOW);
  if (opened.Errno != 0) return {};
  const Result<FileFlags> flags = LookUpFileFlags(opened.Value);
  CloseDescriptor(opened.Value);
  return flags.Value;
}

RefusalNote& NoteRefusal(Refusal why, int directory, std::string_view entry) {
  // Clears what an earlier refusal left, so SetRefusalOther must come after this call, not before.
  Note = RefusalNote{};
  Note.Why = why;
  PathOfEntry(directory, entry, Note.Path, sizeof Note.Path);
  return Note;
}

void PathOfEntry(int directory, std::string_view entry, char* path, size_t room) {
  if (entry.starts_with('/')) return Copy(entry, path, room);
  static char where[4096];  // off the stack, which may be small (ulimit -s)
  const bool found = directory == AT_FDCWD ? getcwd(where, sizeof where) != nullptr
                                           : ReadDescriptorLink(directory, where, sizeof where);
  if (!found) return Copy(entry, path, room);
  const std::string_view base = where;
  if (entry.empty() || entry == ".") return Copy(base, path, room);
  static char joined[4200];
  size_t length = 0;
  const auto add = [&](std::string_view part) {
    // `length` stays at or below sizeof joined - 1, so the subtraction cannot wrap; a part that
    // does not fit is cut.
    const size_t taken = std::min(part.size(), sizeof joined - 1 - length);
    std::memcpy(joined + length, part.data(), taken);
    length += taken;
  };
  add(base);
  // In the root directory "/" the entry "a" gives "/a", not "//a".
  if (!base.ends_with('/')) add("/");
  add(entry);
  Copy(std::string_view(joined, length), path, room);
}
