// Test helpers for real files: a scratch directory per test, and whole-file I/O.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <string>

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return Root + "/" + name; }
  std::string Root;
};

std::string ReadWholeFile(const std::string& path);  // "" when missing
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Everything under `root`, by path relative to it: a regular file's content,
// "-> text" for a symbolic link, "<dir>", "<fifo>", "<socket>" or "<device MODE>"
// (its permission bits in octal).
// Nothing is opened but regular files and directories, and no link is
// followed, so a FIFO or a link to a device never blocks or reads on.
std::map<std::string, std::string> TreeOf(const std::string& root);

// A list line: `text` padded with blanks to column 68, then `key` in columns
// 69 on (as given, not padded), without a line end.
std::string ListLine(const std::string& text, const std::string& key);

// Lines joined, each followed by CR LF.
std::string WithCrLf(std::initializer_list<std::string> lines);

// What freqsort writes for `line`: blank-filled or cut to 78, then CR LF.
std::string AsRecord(const std::string& line);

// The list the job tests sort: three stations out of order, as a sysop writes
// them, and the same list as freqsort writes it sorted.
const std::string& ThreeStations();
const std::string& ThreeStationsSorted();

// A symbolic link at `path` to `target`, made by this user or, as root, given
// to `owner` (other users' links are made with lchown). A failure is a fatal
// test failure.
void MakeLink(const std::string& target, const std::string& path, uid_t owner = geteuid());

// A socket bound at `path`, nobody listening on it.
void MakeSocket(const std::string& path);

// A character device at `path` that works as the null device (1,3) or the
// zero device (1,5) do, so that a test never opens or changes the machine's
// own. Takes root: a test checks CanMakeDevices() and skips without.
enum class Device { Null, Zero };
void MakeDevice(const std::string& path, Device device);
bool CanMakeDevices();
