// Case-insensitive resolution of file names.
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The entry of `directory` that `component` names, or `component` itself. When
// the directory cannot be listed, `error` receives the reason: the entry may
// exist under another case, and the name as written could then make a second
// file beside it.
std::string ResolveComponent(const std::string& directory, const std::string& component,
                             int& error) {
  if (component.empty() || component == "." || component == "..") return component;
  const std::string dir = directory.empty() ? "." : directory;
  struct stat info;
  std::string candidate = dir;
  candidate.append("/").append(component);
  if (lstat(candidate.c_str(), &info) == 0) return component;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) {
    // A directory that is not there holds no entry; opening the path says so.
    if (errno != ENOENT && errno != ENOTDIR) error = errno;
    return component;
  }
  std::string match;
  int matches = 0;
  int listing = 0;
  for (;;) {
    errno = 0;  // readdir leaves errno alone at the end of the directory
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      listing = errno;
      break;
    }
    if (SameNameIgnoringCase(entry->d_name, component)) {
      match = entry->d_name;
      ++matches;
    }
  }
  closedir(stream);
  if (listing != 0) {
    error = listing;
    return component;
  }
  return matches == 1 ? match : component;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string ResolvePath(std::string_view path, int* error) {
  int failure = 0;
  std::string resolved;   // what is resolved so far, with its trailing slash
  std::string directory;  // the same without it, for looking entries up
  size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved.push_back('/');
    directory.push_back('/');
    start = 1;
  }
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string component(path.substr(start, slash - start));
    if (!component.empty()) {
      resolved.append(ResolveComponent(directory, component, failure));
      directory = resolved;
      if (slash < path.size()) resolved.push_back('/');
    }
    start = slash + 1;
  }
  if (error != nullptr) *error = failure;
  return resolved;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
