// Owners, modes, extended attributes, inode flags, FAT mounts and other
// accounts for the tests.
#include "tests/support/attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

// The full path of a system tool, or "" where the machine has none.
std::string Tool(const std::string& name) {
  // PATH plays no part: the first of these directories holding an executable of that name wins.
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

RunResult RunTool(const std::string& path, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.Program = path;
  options.Arguments = arguments;
  options.TimeoutSeconds = 30;
  return RunProgram(options);
}

}  // namespace

// A path that lstat cannot reach gives the default state, so two missing files compare equal.
FileState StateOf(const std::string& path) {
  FileState state;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return state;
  state.Exists = true;
  state.Content = ReadWholeFile(path);
  state.Owner = info.st_uid;
  state.Group = info.st_gid;
  // Drops the file type bits: 0100644 becomes 0644.
  state.Mode = info.st_mode & 07777;
  char names[65536];
  const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  // The list is names laid end to end, each closed by a zero byte: "user.a" and "user.bc" take 15
  // bytes, and `at` goes 0, 7, 15. A failed listing returns -1, so the loop doesn't run and the
  // map stays empty.
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[65536];
    const ssize_t length = lgetxattr(path.c_str(), names + at, value, sizeof value);
    // Values may hold zero bytes, so the length is passed along. An empty attribute still gets an
    // entry; one that cannot be read gets none.
    if (length >= 0) state.Attributes[names + at].assign(value, static_cast<size_t>(length));
  }
  return state;
}

// GoogleTest finds this function by its name and signature. Content and values appear only as
// sizes, so states that differ in bytes of equal length print alike.
void PrintTo(const FileState& state, std::ostream* out) {
  if (!state.Exists) {
    *out << "(missing)";
    return;
  }
  *out << "owner " << state.Owner << ":" << state.Group << ", mode 0" << std::oct << state.Mode
       << std::dec << ", " << state.Content.size() << " bytes, attributes {";
  for (const auto& [name, value] : state.Attributes)
    *out << " " << name << "[" << value.size() << "]";
  *out << " }";
}

// Tries each feature on a probe file, and names only the first that is lacking. The ACL check uses
// a bare number, 4000, which needs no account on the machine.
std::string MissingAttributeSupport(const std::string& directory) {
  const std::string probe = directory + "/.attribute-probe";
  WriteWholeFile(probe, "");
  std::string missing;
  if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) {
    missing = "user.* extended attributes (" + std::string(std::strerror(errno)) + ")";
  } else if (Tool("setfacl").empty()) {
    missing = "setfacl";
  } else if (RunTool(Tool("setfacl"), {"-m", "u:4000:r", probe}).ExitCode != 0) {
    missing = "access ACLs";
  }
  unlink(probe.c_str());
  return missing.empty() ? "" : "the file system of " + directory + " lacks " + missing;
}

// With -n setfacl does not widen the mask: on a 0644 file "u:4000:rw" gets a mask of r, so only
// reading is effective. A failed assertion returns from this helper only; the calling test goes
// on.
void AddAclEntry(const std::string& path, const std::string& entry, bool isDefault) {
  const RunResult run = RunTool(Tool("setfacl"), {isDefault ? "-d" : "-n", "-m", entry, path});
  ASSERT_EQ(run.ExitCode, 0) << "setfacl " << entry << " " << path << ": " << run.Errors;
}

bool AclEntryAdded(const std::string& path, const std::string& entry) {
  const std::string setfacl = Tool("setfacl");
  return !setfacl.empty() && RunTool(setfacl, {"-m", entry, path}).ExitCode == 0;
}

// Flags of 0 create the attribute or replace an existing one.
void SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << name << " on " << path << ": " << std::strerror(errno);
}

namespace {

// Sets or clears `flag` on `path`; returns 0 or the errno.
int ChangeInodeFlag(const std::string& path, int flag, bool on) {
  // An immutable file cannot be opened for writing, so clearing the flag needs a read-only open.
  // O_NONBLOCK keeps a FIFO from waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
  if (error == 0) {
    // The other flags must survive: 0x80000 with flag 0x10 becomes 0x80010, and clearing gives
    // 0x80000 back.
    flags = on ? flags | flag : flags & ~flag;
    error = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
  }
  close(fd);
  return error;
}

}  // namespace

InodeFlag::InodeFlag(const std::string& path, int flag) : Path(path), Flag(flag) {
  const int error = ChangeInodeFlag(path, flag, true);
  if (error == EPERM) {
    Missing = "CAP_LINUX_IMMUTABLE, to set an immutable or append-only flag";
  } else if (error != 0) {
    Missing = "inode flags on the file system of " + path + " (" + std::strerror(error) + ")";
  }
}

InodeFlag::~InodeFlag() {
  // Clears the flag even if it was set before the object was made.
  if (Missing.empty()) ChangeInodeFlag(Path, Flag, false);
}

FatMount::FatMount(const std::string& scratch) {
  const std::string image = scratch + "/fat.img";
  Root = scratch + "/fat";
  std::filesystem::create_directory(Root);
  if (Tool("mkfs.vfat").empty()) {
    Missing = "mkfs.vfat";
    return;
  }
  WriteWholeFile(image, "");
  // Extends the empty file to 8 MiB, which gives mkfs.vfat its size.
  if (truncate(image.c_str(), 8 << 20) != 0 || RunTool(Tool("mkfs.vfat"), {image}).ExitCode != 0) {
    Missing = "a FAT image (mkfs.vfat failed)";
    return;
  }
  const RunResult kernel = RunTool(Tool("mount"), {"-t", "vfat", "-o", "loop", image, Root});
  if (kernel.ExitCode == 0) return;
  std::string why = "the kernel's vfat over a loop device (" + kernel.Errors + ")";
  if (Tool("fusefat").empty() || access("/dev/fuse", R_OK | W_OK) != 0) {
    Missing = why + ", and fusefat with /dev/fuse";
    return;
  }
  const RunResult fuse = RunTool(Tool("fusefat"), {"-o", "rw+", image, Root});
  struct stat top, mounted;
  // A zero exit code alone does not prove a mount: while Root has the same device number as the
  // scratch directory, nothing is mounted there.
  if (fuse.ExitCode != 0 || stat(scratch.c_str(), &top) != 0 || stat(Root.c_str(), &mounted) != 0 ||
      top.st_dev == mounted.st_dev) {
    Missing = why + ", and fusefat (" + fuse.Errors + ")";
    return;
  }
  Fuse = true;
}

FatMount::~FatMount() {
  // Missing is set on every path that ends without a mount, so there is nothing to undo.
  if (!Missing.empty()) return;
  if (Fuse) {
    RunTool(Tool("fusermount"), {"-u", Root});
  } else {
    RunTool(Tool("umount"), {Root});
  }
}

// Puts setpriv in front of the command: user 4000, group 4001 and groups 5 and 6 give
// "--reuid=4000 --regid=4001 --groups=5,6 -- program arguments". On false `options` is unchanged.
bool RunAs(RunOptions& options, uid_t user, gid_t group, const std::vector<gid_t>& groups) {
  const std::string setpriv = Tool("setpriv");
  if (setpriv.empty()) return false;
  std::vector<std::string> arguments{"--reuid=" + std::to_string(user),
                                     "--regid=" + std::to_string(group)};
  // setpriv refuses to change the group unless told what to do with the supplementary groups.
  if (groups.empty()) {
    arguments.push_back("--clear-groups");
  } else {
    std::string list;
    for (const gid_t g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
    arguments.push_back("--groups=" + list);
  }
  arguments.push_back("--");
  // The old program must be taken before options.Program is overwritten below.
  arguments.push_back(options.Program);
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  options.Program = setpriv;
  options.Arguments = arguments;
  return true;
}

bool RunWithoutCapability(RunOptions& options, const std::string& capability) {
  const std::string setpriv = Tool("setpriv");
  if (setpriv.empty()) return false;
  // The bounding set limits what an exec can gain, so even a program started by root comes up
  // without the capability.
  std::vector<std::string> arguments{"--bounding-set", "-" + capability, "--", options.Program};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  options.Program = setpriv;
  options.Arguments = arguments;
  return true;
}

void HandOver(const std::string& top, const std::string& directory, uid_t user, gid_t group) {
  namespace fs = std::filesystem;
  const fs::path last = fs::path(top).lexically_normal();
  // For top /t/x, /t/x/a/b gives a/b, while /t/y gives ../y and is refused before anything is
  // changed.
  const fs::path below = fs::path(directory).lexically_normal().lexically_relative(last);
  ASSERT_FALSE(below.empty() || *below.begin() == "..") << directory << " is not under " << top;
  ASSERT_EQ(chown(directory.c_str(), user, group), 0) << directory;
  fs::path at = last;
  // Top itself is opened too; adding the bit keeps the others, so 0700 becomes 0701.
  fs::permissions(at, fs::perms::others_exec, fs::perm_options::add);
  for (const fs::path& part : below) {
    at /= part;
    fs::permissions(at, fs::perms::others_exec, fs::perm_options::add);
  }
}

std::vector<std::string> CopyTemporariesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // The mark may stand anywhere in the name. The order of the result is the directory's own, not
    // sorted.
    if (name.find(".copy-") != std::string::npos) names.push_back(name);
  }
  return names;
}
