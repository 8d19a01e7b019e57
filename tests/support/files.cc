// Scratch directories and whole-file I/O for the tests.
#include "tests/support/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "freqsort-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Root = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests make files read-only; give the owner write access back so they go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(Root, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Root, ignored);
}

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
      default: tree[name] = "<device>"; break;
    }
  }
  return tree;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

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

std::string AsRecord(const std::string& line) {
  std::string record = line.substr(0, 78);
  record.resize(78, ' ');
  return record + "\r\n";
}
