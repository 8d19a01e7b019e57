// The journal's stream, told by JOURNAL_STREAM.
#include "platform/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The decimal number at `text`, up to `end` (the first byte that is no digit);
// false when there is none.
bool ReadNumber(const char*& text, unsigned long long& value) {
  if (*text < '0' || *text > '9') return false;
  value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<unsigned>(*text++ - '0');
  return true;
}

}  // namespace

bool StandardErrorIsJournal() {
  const char* text = std::getenv("JOURNAL_STREAM");
  if (text == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (!ReadNumber(text, device) || *text++ != ':' || !ReadNumber(text, inode) || *text != '\0')
    return false;
  struct stat facts;
  if (fstat(STDERR_FILENO, &facts) != 0) return false;
  return facts.st_dev == device && facts.st_ino == inode;
}
