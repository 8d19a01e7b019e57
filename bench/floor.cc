// freqsort_floor: the job done as plainly as a program can do it, the floor for whole runs.
//
// In the current directory: reads freq.txt in 512-byte blocks and writes each
// line to freq.bak as a record of 78 characters and CR LF, in 512-byte blocks;
// reads every key (columns 69 to 77) once with strtod and orders the records
// stably by it; writes the sorted records to freq.bak again; and has a second
// process (this program again, "/C COPY") copy freq.bak over freq.txt through a
// temporary file that is flushed to disk and renamed over it, with the
// directory flushed after. On a list of plain keys the two files end as
// freqsort leaves them. No names are matched without regard to case, no lock
// is taken and no screen is drawn: this is the disk, start-up and sort work the
// job cannot do without.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t BlockSize = 512;
constexpr size_t RecordLength = 78;
constexpr size_t KeyStart = 69;  // columns 69 to 77
constexpr size_t KeyLength = 9;
constexpr size_t CopyBlockSize = 65536;  // the interpreter's copy uses blocks of this size

struct Record {
  char Text[RecordLength];
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "freqsort_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void WriteAll(int descriptor, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

// Records out through a 512-byte buffer.
struct BlockWriter {
  int Descriptor;
  char Buffer[BlockSize];
  size_t Count = 0;

  explicit BlockWriter(int descriptor) : Descriptor(descriptor) {}

  void Put(const char* bytes, size_t count) {
    while (count > 0) {
      const size_t taken = std::min(count, BlockSize - Count);
      std::memcpy(Buffer + Count, bytes, taken);
      Count += taken;
      bytes += taken;
      count -= taken;
      if (Count == BlockSize) Flush();
    }
  }
  void PutRecord(const Record& record) {
    Put(record.Text, RecordLength);
    Put("\r\n", 2);
  }
  void Flush() {
    WriteAll(Descriptor, Buffer, Count);
    Count = 0;
  }
};

int OpenForWriting(const char* name) {
  const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) Fail(name);
  return descriptor;
}

// Loads freq.txt, writing each record to freq.bak as it is stored. A CR, an LF or
// a CR LF ends a line; a Ctrl-Z ends the data.
std::vector<Record> LoadAndBackUp() {
  const int list = open("freq.txt", O_RDONLY | O_CLOEXEC);
  if (list < 0) Fail("freq.txt");
  BlockWriter backup{OpenForWriting("freq.bak")};

  // Room for the lines a list of this size holds when they are records already.
  std::vector<Record> records;
  struct stat size;
  if (fstat(list, &size) == 0)
    records.reserve(static_cast<size_t>(size.st_size) / (RecordLength + 2) + 1);
  Record line;
  size_t length = 0;
  bool inLine = false, afterCr = false, atEnd = false;
  auto endLine = [&] {
    std::memset(line.Text + length, ' ', RecordLength - length);
    records.push_back(line);
    backup.PutRecord(line);
    length = 0;
    inLine = false;
  };
  char block[BlockSize];
  while (!atEnd) {
    const ssize_t count = read(list, block, BlockSize);
    if (count < 0) {
      if (errno == EINTR) continue;
      Fail("read freq.txt");
    }
    if (count == 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = block[i];
      if (c == '\x1a') {
        atEnd = true;
        break;
      }
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (c == '\r' || c == '\n') {
        endLine();
        continue;
      }
      inLine = true;
      if (length < RecordLength) line.Text[length++] = c;
    }
  }
  if (inLine) endLine();
  backup.Flush();
  if (close(backup.Descriptor) != 0) Fail("close freq.bak");
  close(list);
  return records;
}

// The order of the records: ascending by key, equal keys in file order.
std::vector<size_t> SortedOrder(const std::vector<Record>& records) {
  struct Keyed {
    double Key;
    size_t Index;
  };
  std::vector<Keyed> keys(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    char text[KeyLength + 1];
    std::memcpy(text, records[i].Text + KeyStart - 1, KeyLength);
    text[KeyLength] = '\0';
    keys[i] = {std::strtod(text, nullptr), i};
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Keyed& a, const Keyed& b) { return a.Key < b.Key; });
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].Index;
  return order;
}

void WriteSorted(const std::vector<Record>& records, const std::vector<size_t>& order) {
  BlockWriter backup{OpenForWriting("freq.bak")};
  for (const size_t index : order) backup.PutRecord(records[index]);
  backup.Flush();
  if (close(backup.Descriptor) != 0) Fail("close freq.bak");
}

// The second process: `source` over `destination` (both in the current
// directory) through a flushed temporary and a rename, then the directory flushed.
int Copy(const char* source, const char* destination) {
  const int from = open(source, O_RDONLY | O_CLOEXEC);
  if (from < 0) Fail(source);
  struct stat old;
  const mode_t mode = stat(destination, &old) == 0 ? old.st_mode & 07777 : 0644;
  const std::string temporary = std::string(".") + destination + ".floor-tmp";
  const int to = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) Fail("temporary");
  if (fchmod(to, mode) != 0) Fail("fchmod");
  std::vector<char> buffer(CopyBlockSize);
  for (;;) {
    const ssize_t count = read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      Fail("read");
    }
    if (count == 0) break;
    WriteAll(to, buffer.data(), static_cast<size_t>(count));
  }
  if (fsync(to) != 0) Fail("fsync");
  if (close(to) != 0) Fail("close");
  close(from);
  if (rename(temporary.c_str(), destination) != 0) Fail("rename");
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) Fail("fsync directory");
  close(directory);
  return 0;
}

void CopyBackThroughSecondProcess() {
  char self[] = "/proc/self/exe";
  char c[] = "/C", copy[] = "COPY", source[] = "freq.bak", destination[] = "freq.txt";
  char* arguments[] = {self, c, copy, source, destination, nullptr};
  pid_t child;
  const int error = posix_spawn(&child, self, nullptr, nullptr, arguments, environ);
  if (error != 0) {
    errno = error;
    Fail("posix_spawn");
  }
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "freqsort_floor: the copy failed\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "/C") == 0 && std::strcmp(argv[2], "COPY") == 0) {
    return Copy(argv[3], argv[4]);
  }
  const std::vector<Record> records = LoadAndBackUp();
  WriteSorted(records, SortedOrder(records));
  CopyBackThroughSecondProcess();
  return 0;
}
