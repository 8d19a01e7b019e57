// Case-insensitive resolution of file names.
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The entry of `directory` that `component` names, or `component` itself.
std::string ResolveComponent(const std::string& directory, const std::string& component) {
  if (component.empty() || component == "." || component == "..") return component;
  const std::string dir = directory.empty() ? "." : directory;
  struct stat info;
  std::string candidate = dir;
  candidate.append("/").append(component);
  if (lstat(candidate.c_str(), &info) == 0) return component;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return component;
  std::string match;
  int matches = 0;
  while (dirent* entry = readdir(stream)) {
    if (SameNameIgnoringCase(entry->d_name, component)) {
      match = entry->d_name;
      ++matches;
    }
  }
  closedir(stream);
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

std::string ResolvePath(std::string_view path) {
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
      resolved.append(ResolveComponent(directory, component));
      directory = resolved;
      if (slash < path.size()) resolved.push_back('/');
    }
    start = slash + 1;
  }
  return resolved;
}
