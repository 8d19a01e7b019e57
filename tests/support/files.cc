// Scratch directories and whole-file I/O for the tests.
#include "tests/support/files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests throwaway directories, whole-file reads and writes, tree snapshots, sample lists,
// and links, sockets and devices to run against. A ScratchDir creates its directory when
// constructed and deletes the contents when destroyed, so paths under Root hold only during its
// lifetime. ListLine lays out one line, which WithCrLf or AsRecord then turns into file bytes. The
// Make helpers report through gtest assertions, which end the helper but not the calling test.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "freqsort-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Root = pattern;
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  // The error_code overloads keep failures from throwing out of a destructor; what cannot be
  // removed stays behind.
  std::error_code ignored;
  // Tests make directories read-only; give the owner access back so that what
  // they hold can go. Only real directories: a link is never followed, so a
  // link that a test left to a device or a file elsewhere changes nothing
  // there. Removing a file needs no right on the file itself.
  for (auto entry = fs::recursive_directory_iterator(Root, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    const fs::file_status status = entry->symlink_status(ignored);
    if (status.type() != fs::file_type::directory) continue;
    // This must come before the increment that descends into the directory, which needs read and
    // search rights. For example, 0555 becomes 0755.
    chmod(entry->path().c_str(),
          static_cast<mode_t>(status.permissions() & fs::perms::mask) | 0700);
  }
  fs::remove_all(Root, ignored);
}

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Names are relative to root, so snapshots of two different directories can be compared. Links are
// recorded by their target and not followed.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    const fs::file_status status = entry.symlink_status();
    switch (status.type()) {
      case fs::file_type::symlink:
        tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::directory: tree[name] = "<dir>"; break;
      case fs::file_type::regular: tree[name] = ReadWholeFile(entry.path().string()); break;
      case fs::file_type::fifo: tree[name] = "<fifo>"; break;
      case fs::file_type::socket: tree[name] = "<socket>"; break;
      default: {
        // With its mode, so that a device changed by a run shows.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o",
                      static_cast<unsigned>(status.permissions() & fs::perms::mask));
        tree[name] = std::string("<device ") + mode + ">";
        break;
      }
    }
  }
  return tree;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat looks at the name itself, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

// The key starts at offset 68 whatever the text's length: "CB Channel 9" gets 56 blanks, and
// longer text is cut.
std::string ListLine(const std::string& text, const std::string& key) {
  std::string line = text.substr(0, 68);
  line.resize(68, ' ');
  return line + key;
}

std::string WithCrLf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Each record is 80 bytes: 78 cut or padded, then CR LF.
std::string AsRecord(const std::string& line) {
  std::string record = line.substr(0, 78);
  record.resize(78, ' ');
  return record + "\r\n";
}

const std::string& ThreeStations() {
  static const std::string list =
      WithCrLf({ListLine("Ridge Repeater", "146.520"), ListLine("CB Channel 9", "27.255"),
                ListLine("GMRS Ch 20", "462.550")});
  return list;
}

// The order is by numeric value: 27.255 precedes 146.520, though as text it would follow.
const std::string& ThreeStationsSorted() {
  static const std::string list = AsRecord(ListLine("CB Channel 9", "27.255")) +
                                  AsRecord(ListLine("Ridge Repeater", "146.520")) +
                                  AsRecord(ListLine("GMRS Ch 20", "462.550"));
  return list;
}

void MakeLink(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  // Skipping lchown for the caller's own uid lets unprivileged runs make links.
  if (owner != geteuid()) {
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
  }
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below includes the terminating null.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor leaves the socket's name in the file system.
  close(fd);
}

void MakeDevice(const std::string& path, Device device) {
  const dev_t number = makedev(1, device == Device::Null ? 3 : 5);
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, number), 0) << path << ": " << std::strerror(errno);
}

bool CanMakeDevices() {
  // Being root may not suffice, as in a restricted container, so one real mknod decides and the
  // answer is kept.
  static const bool can = [] {
    if (geteuid() != 0) return false;
    const ScratchDir probe;
    return mknod(probe.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  }();
  return can;
}
