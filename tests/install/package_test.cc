// The Debian package as sysops get it: a release build of the source tree of
// its own (the release preset into a directory of the test build), packaged with
// cpack -G DEB; its control fields and file list read with dpkg-deb, unpacked
// into a scratch directory and run there, and judged by lintian.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/attributes.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string& Unsorted = ThreeStations();
const std::string& Sorted = ThreeStationsSorted();

// The program `name` on PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path == nullptr ? "/usr/bin:/bin" : path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The rest of the first line of `text` that begins with `key`, or "".
std::string SettingOf(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

RunResult RunTool(const std::string& program, std::vector<std::string> arguments,
                  const std::string& directory = "", int timeoutSeconds = 60) {
  RunOptions options;
  options.Program = program;
  options.Arguments = std::move(arguments);
  options.WorkingDirectory = directory;
  options.TimeoutSeconds = timeoutSeconds;
  // The package is built with the compiler a sysop's release build gets.
  options.Environment["CXX"] = std::nullopt;
  options.Environment["CXXFLAGS"] = std::nullopt;
  options.Environment["LDFLAGS"] = std::nullopt;
  options.Environment["DESTDIR"] = std::nullopt;
  // The time stamps are the changelog's, not the caller's.
  options.Environment["SOURCE_DATE_EPOCH"] = std::nullopt;
  options.Environment["TZ"] = "UTC";
  return RunProgram(options);
}

std::string Described(const RunResult& result) {
  return "exit " + std::to_string(result.ExitCode) + "\n" + result.Output + result.Errors;
}

// The package, built once per test program: "" with the reason in `Missing`
// when a tool is not installed, in `Failure` when the build failed.
struct PackageBuild {
  std::string Deb, Missing, Failure;
};

// The package of a release build in `directory` of the test build.
PackageBuild BuildPackage(const std::string& directory) {
  PackageBuild build;
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "ninja", "gzip"}) {
    if (OnPath(tool).empty()) {
      build.Missing =
          std::string(tool) + " is not installed (packages dpkg, dpkg-dev, ninja-build, gzip)";
      return build;
    }
  }
  const std::vector<std::vector<std::string>> steps = {
      {CMAKE_PROGRAM, "--preset", "release", "-S", TEST_SOURCE_DIR, "-B", directory},
      {CMAKE_PROGRAM, "--build", directory, "--parallel", "4"},
  };
  for (const auto& step : steps) {
    const RunResult result = RunTool(step[0], {step.begin() + 1, step.end()}, "", 600);
    if (result.ExitCode != 0) {
      build.Failure = step[1] + " failed: " + Described(result);
      return build;
    }
  }
  // Only the package of this run is left to be found.
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".deb") {
        unlink((directory + "/" + name).c_str());
      }
    }
    closedir(dir);
  }
  const RunResult cpack = RunTool(CPACK_PROGRAM, {"-G", "DEB"}, directory, 600);
  const std::string deb = directory + "/freqsort_" + PROJECT_VERSION + "-" + DEBIAN_REVISION + "_" +
                          RunTool(OnPath("dpkg"), {"--print-architecture"}).Output;
  build.Deb = deb.substr(0, deb.find('\n')) + ".deb";
  if (cpack.ExitCode != 0 || !FileExists(build.Deb)) {
    build.Failure = "cpack -G DEB did not make " + build.Deb + ": " + Described(cpack);
  }
  return build;
}

class Package : public testing::Test {
 protected:
  void SetUp() override {
    // Kept in the test build, so that a later run only rebuilds what changed.
    static const PackageBuild build =
        BuildPackage(std::string(TEST_BINARY_DIR) + "/package-release");
    if (!build.Missing.empty()) GTEST_SKIP() << build.Missing;
    ASSERT_EQ(build.Failure, "");
    Deb = build.Deb;
  }
  std::string Field(const std::string& name) {
    const RunResult result = RunTool(OnPath("dpkg-deb"), {"-f", Deb, name});
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    return result.Output.substr(0, result.Output.find_last_not_of('\n') + 1);
  }
  std::string Deb;
};

TEST_F(Package, ControlFieldsDescribeThePackageAndItsDependencies) {
  EXPECT_EQ(Field("Package"), "freqsort");
  EXPECT_EQ(Field("Version"), std::string(PROJECT_VERSION) + "-" + DEBIAN_REVISION);
  EXPECT_EQ(Field("Section"), "utils");
  EXPECT_EQ(Field("Priority"), "optional");
  // The manual page's nightly script mails a failed run's report.
  EXPECT_EQ(Field("Suggests"), "bsd-mailx | mailx");
  EXPECT_NE(Field("Maintainer").find('<'), std::string::npos) << "a maintainer with an address";
  // Read from the programs: the C library only, the C++ runtime being linked in.
  const std::string depends = Field("Depends");
  EXPECT_EQ(depends.rfind("libc6 (>= ", 0), 0u) << depends;
  EXPECT_EQ(depends.find("libstdc++"), std::string::npos) << depends;
  EXPECT_EQ(depends.find("libgcc"), std::string::npos) << depends;
  // A synopsis, then a description of its own.
  const std::string description = Field("Description");
  const size_t end = description.find('\n');
  ASSERT_NE(end, std::string::npos) << "no long description: " << description;
  EXPECT_EQ(description.substr(0, end), "sort a bulletin board's frequency list by frequency");
  EXPECT_NE(description.find("freq.txt", end), std::string::npos) << description;
  // What the manual page says of freq.bak, not the opposite.
  EXPECT_EQ(description.find("backs the list up"), std::string::npos) << description;
  EXPECT_NE(description.find("not a backup"), std::string::npos) << description;
}

TEST_F(Package, HoldsTheProgramsTheLinkTheCompressedPageAndTheDocuments) {
  const RunResult listing = RunTool(OnPath("dpkg-deb"), {"-c", Deb});
  ASSERT_EQ(listing.ExitCode, 0) << listing.Errors;
  // Every entry but the directories: its mode, owner and name (and a link's target).
  std::map<std::string, std::string> files;
  std::istringstream lines(listing.Output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name, arrow, target;
    fields >> mode >> owner >> size >> date >> time >> name >> arrow >> target;
    if (mode[0] == 'd') {
      EXPECT_EQ(mode + " " + owner, "drwxr-xr-x root/root") << name;
      continue;
    }
    files[name] = mode + " " + owner + (arrow == "->" ? " -> " + target : "");
  }
  const std::map<std::string, std::string> expected = {
      {"./usr/bin/freqsort", "lrwxrwxrwx root/root -> ../libexec/freqsort/freqsort"},
      {"./usr/libexec/freqsort/freqsort", "-rwxr-xr-x root/root"},
      {"./usr/libexec/freqsort/command.com", "-rwxr-xr-x root/root"},
      {"./usr/share/doc/freqsort/examples/freqsort@.service", "-rw-r--r-- root/root"},
      {"./usr/share/doc/freqsort/examples/freqsort@.timer", "-rw-r--r-- root/root"},
      {"./usr/share/doc/freqsort/examples/cron.d/freqsort", "-rw-r--r-- root/root"},
      {"./usr/share/doc/freqsort/changelog.gz", "-rw-r--r-- root/root"},
      {"./usr/share/man/man1/freqsort.1.gz", "-rw-r--r-- root/root"},
      {"./usr/share/doc/freqsort/copyright", "-rw-r--r-- root/root"},
      {"./usr/share/doc/freqsort/changelog.Debian.gz", "-rw-r--r-- root/root"},
      {"./usr/share/lintian/overrides/freqsort", "-rw-r--r-- root/root"},
  };
  EXPECT_EQ(files, expected);
}

TEST_F(Package, UnpackedProgramSortsThroughItsLink) {
  ScratchDir root, lists;
  const RunResult unpack = RunTool(OnPath("dpkg-deb"), {"-x", Deb, root.Root});
  ASSERT_EQ(unpack.ExitCode, 0) << unpack.Errors;
  const std::string program = root.Path("usr/bin/freqsort");

  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  RunOptions options = JobIn(lists.Root);  // the command.com beside the real program
  options.Program = program;
  const RunResult run = RunProgram(options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output.find("ERROR"), std::string::npos) << run.Output;
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);

  const RunResult version = RunTool(program, {"--version"});
  EXPECT_EQ(version.Output.substr(0, version.Output.find('\n') + 1),
            std::string("freqsort ") + PROJECT_VERSION + "\n");

  // The compressed page is the manual page of the source tree, its FILES
  // naming the package's directories.
  const RunResult page =
      RunTool(OnPath("gzip"), {"-dc", root.Path("usr/share/man/man1/freqsort.1.gz")});
  EXPECT_EQ(page.ExitCode, 0) << page.Errors;
  std::string expected = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/man/freqsort.1");
  for (const auto& [definition, value] :
       {std::pair<std::string, std::string>{".ds Pd ", "/usr/libexec/freqsort"},
        {".ds Bd ", "/usr/bin"},
        {".ds Dd ", "/usr/share/doc/freqsort"},
        {".ds Cl ", "changelog.gz"}}) {
    const size_t at = expected.find("\n" + definition);
    ASSERT_NE(at, std::string::npos) << "no " << definition << "in the manual page";
    expected.replace(at + 1, expected.find('\n', at + 1) - at - 1, definition + value);
  }
  EXPECT_TRUE(page.Output == expected);
  // And the examples start the package's program.
  EXPECT_NE(ReadWholeFile(root.Path("usr/share/doc/freqsort/examples/freqsort@.service"))
                .find("\nExecStart=/usr/bin/freqsort --exit-status --quiet\n"),
            std::string::npos);

  // The copyright file carries the licence of the source tree's LICENSE.
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string word, all;
    while (in >> word) {
      if (word != ".") all += word + " ";
    }
    return all;
  };
  const std::string licence = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/LICENSE");
  const std::string copyright = ReadWholeFile(root.Path("usr/share/doc/freqsort/copyright"));
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n",
                            0),
            0u);
  EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos);
  const size_t grant = licence.find("Permission is hereby granted");
  ASSERT_NE(grant, std::string::npos);
  EXPECT_NE(words(copyright).find(words(licence.substr(grant))), std::string::npos)
      << "the licence text of the copyright file differs from LICENSE";
}

// lintian at its most particular finds nothing but the tags the package
// overrides, each with its reason.
TEST_F(Package, LintianFindsNothingButOverriddenTags) {
  const std::string lintian = OnPath("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed (package lintian)";
  const RunResult result = RunTool(lintian, {"-I", "--pedantic", "--show-overrides", Deb}, "", 600);
  EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
  std::istringstream lines(result.Output);
  for (std::string line; std::getline(lines, line);) {
    // N: is the reason of an override, O: the tag it overrides.
    EXPECT_TRUE(line.rfind("N: ", 0) == 0 || line.rfind("O: ", 0) == 0) << line;
  }
  // Each override has its reason: a comment above it.
  std::istringstream overrides(
      ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/cmake/debian/lintian-overrides"));
  bool commented = false;
  for (std::string line; std::getline(overrides, line);) {
    if (line.empty()) {
      commented = false;
    } else if (line[0] == '#') {
      commented = true;
    } else {
      EXPECT_TRUE(commented) << "no reason above: " << line;
    }
  }
}

// hardening-check passes on both programs as packaged. Control-flow protection
// is left out of its verdict: the C library's start files of this distribution
// (Scrt1.o, crti.o, crtn.o) carry no IBT and SHSTK note, so no program linked
// with them can. Every object of the programs' own code carries it, so the
// programs get it where the start files do.
TEST_F(Package, HardeningCheckPassesOnBothPrograms) {
  const std::string check = OnPath("hardening-check");
  if (check.empty()) GTEST_SKIP() << "hardening-check is not installed (package devscripts)";
  ScratchDir root;
  ASSERT_EQ(RunTool(OnPath("dpkg-deb"), {"-x", Deb, root.Root}).ExitCode, 0);
  for (const char* program : {"freqsort", "command.com"}) {
    const RunResult result =
        RunTool(check, {"--nocfprotection", root.Path("usr/libexec/freqsort/") + program});
    EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
    for (const char* feature : {"Position Independent Executable: yes", "Stack protected: yes",
                                "Fortify Source functions: yes", "Read-only relocations: yes",
                                "Immediate binding: yes"}) {
      EXPECT_NE(result.Output.find(feature), std::string::npos) << result.Output;
    }
  }
  const std::string readelf = OnPath("readelf");
  const RunResult machine = RunTool(OnPath("uname"), {"-m"});
  if (readelf.empty() || machine.Output != "x86_64\n") return;
  const RunResult objects =
      RunTool(OnPath("find"), {std::string(TEST_BINARY_DIR) + "/package-release", "-path",
                               "*/CMakeFiles/*.dir/*", "-name", "*.o"});
  std::istringstream names(objects.Output);
  int checked = 0;
  for (std::string name; std::getline(names, name); ++checked) {
    const RunResult notes = RunTool(readelf, {"-n", name});
    EXPECT_NE(notes.Output.find("x86 feature: IBT, SHSTK"), std::string::npos)
        << name << " has no control-flow note: built without freqsort_hardening";
  }
  EXPECT_GT(checked, 10);
}

// Two builds of one source tree, in two build directories at two moments, give
// the same package byte for byte: every time stamp in it is the release's, and
// every mode the package's own, also when the second is built under a umask of
// 077 (root's on many hardened machines), which would leave the board's account
// no way into /usr/libexec/freqsort.
TEST_F(Package, TwoBuildsAreTheSameByteForByte) {
  const mode_t umaskBefore = umask(077);
  const PackageBuild again = BuildPackage(std::string(TEST_BINARY_DIR) + "/package-release-again");
  umask(umaskBefore);
  ASSERT_EQ(again.Failure, "");
  const RunResult cmp = RunTool(OnPath("cmp"), {Deb, again.Deb});
  EXPECT_EQ(cmp.ExitCode, 0) << cmp.Output << cmp.Errors
                             << RunTool(OnPath("dpkg-deb"), {"-c", again.Deb}).Output;
  // The time of every entry is the day of the release the manual page names.
  const std::string page = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/man/freqsort.1");
  const size_t th = page.find("\n.TH FREQSORT 1 ");
  ASSERT_NE(th, std::string::npos);
  const std::string release = page.substr(th + 16, 10);
  std::istringstream lines(RunTool(OnPath("dpkg-deb"), {"-c", Deb}).Output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date;
    fields >> mode >> owner >> size >> date;
    EXPECT_EQ(date, release) << line;
  }
}

// The page lines up with the package: every directory or file under /usr it
// names (in FILES, THE COMMAND INTERPRETER, EXAMPLES) is one the package holds.
TEST_F(Package, ManualPageNamesOnlyPathsOfThePackage) {
  if (OnPath("man").empty()) GTEST_SKIP() << "man is not installed (package man-db)";
  ScratchDir root;
  ASSERT_EQ(RunTool(OnPath("dpkg-deb"), {"-x", Deb, root.Root}).ExitCode, 0);
  std::set<std::string> held;
  std::istringstream listing(RunTool(OnPath("dpkg-deb"), {"-c", Deb}).Output);
  for (std::string line; std::getline(listing, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name;
    fields >> mode >> owner >> size >> date >> time >> name;
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    held.insert(name.substr(1));  // "./usr/bin" is /usr/bin
  }
  RunOptions man;
  man.Program = OnPath("man");
  man.Arguments = {"-E", "ascii", "-l", root.Path("usr/share/man/man1/freqsort.1.gz")};
  man.Environment["MANWIDTH"] = "400";  // no path broken over two lines
  const RunResult page = RunProgram(man);
  ASSERT_EQ(page.ExitCode, 0) << page.Errors;
  std::string text;
  for (size_t i = 0; i < page.Output.size(); ++i) {
    if (i + 1 < page.Output.size() && page.Output[i + 1] == '\b')
      ++i;  // overstrike
    else
      text += page.Output[i];
  }
  // Absolute paths, and those of an installation written without the prefix.
  const std::regex path(
      R"((^|[^A-Za-z0-9_./-])(/usr/|(bin|lib|libexec|share)/)([A-Za-z0-9_.@/-]*))");
  int named = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator();
       ++it) {
    std::string name = ((*it)[2] == "/usr/" ? "/usr/" : "/usr/" + (*it)[2].str()) + (*it)[4].str();
    while (!name.empty() && (name.back() == '.' || name.back() == '/')) name.pop_back();
    // freqsort@.* stands for both units.
    if (name.ends_with("@")) name += ".service";
    ++named;
    EXPECT_TRUE(held.count(name) == 1) << name << " is named by the page but not in the package";
  }
  EXPECT_GT(named, 5);
}

// The service's system call filter lets both programs do their work: every call
// they make, under strace, in a good run as root on the board account's files,
// a run as that account, a run without a list and a refused copy back, is one
// the filter's sets allow as systemd-analyze lists them.
TEST_F(Package, ServiceMakesOnlyTheCallsItsFilterAllows) {
  const std::string strace = OnPath("strace"), analyze = OnPath("systemd-analyze");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (package strace)";
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
  ScratchDir root;
  ASSERT_EQ(RunTool(OnPath("dpkg-deb"), {"-x", Deb, root.Root}).ExitCode, 0);
  ASSERT_EQ(chmod(root.Root.c_str(), 0755), 0);
  const std::string service =
      ReadWholeFile(root.Path("usr/share/doc/freqsort/examples/freqsort@.service"));

  // The calls of a group, its nested groups opened.
  std::function<std::set<std::string>(const std::string&)> calls = [&](const std::string& group) {
    std::set<std::string> names;
    std::istringstream lines(RunTool(analyze, {"syscall-filter", "--no-pager", group}).Output);
    std::string line;
    std::getline(lines, line);  // the group's own name
    while (std::getline(lines, line)) {
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line[start] == '#') continue;
      const std::string name = line.substr(start);
      if (name[0] == '@') {
        names.merge(calls(name));
      } else {
        names.insert(name);
      }
    }
    return names;
  };
  // The filter's lines in order: the first allows, "~" takes away, later ones add.
  std::set<std::string> allowed;
  std::istringstream lines(service);
  int filters = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SystemCallFilter=", 0) != 0) continue;
    ++filters;
    std::istringstream words(line.substr(17));
    const bool deny = words.peek() == '~';
    if (deny) words.get();
    for (std::string word; words >> word;) {
      std::set<std::string> names = word[0] == '@' ? calls(word) : std::set<std::string>{word};
      for (const std::string& name : names) {
        if (deny) {
          allowed.erase(name);
        } else {
          allowed.insert(name);
        }
      }
    }
  }
  ASSERT_GT(filters, 0) << "no SystemCallFilter= in the service";
  ASSERT_EQ(allowed.count("fchown"), 1u);
  ASSERT_EQ(allowed.count("setuid"), 0u);

  constexpr uid_t Board = 4242;
  const std::string program = root.Path("usr/bin/freqsort");
  struct Night {
    const char* Name;
    bool List, ReadOnly;
    uid_t Account;  // who runs the job; the list's owner is Board
  };
  const Night nights[] = {{"good run as root", true, false, 0},
                          {"good run as the board's account", true, false, Board},
                          {"no list", false, false, 0},
                          {"copy back refused", true, true, 0}};
  for (const Night& night : nights) {
    SCOPED_TRACE(night.Name);
    ScratchDir board, trace;
    ASSERT_EQ(chown(board.Root.c_str(), Board, Board), 0);
    if (night.List) {
      WriteWholeFile(board.Path("freq.txt"), Unsorted);
      ASSERT_EQ(chown(board.Path("freq.txt").c_str(), Board, Board), 0);
      ASSERT_EQ(chmod(board.Path("freq.txt").c_str(), night.ReadOnly ? 0444 : 0640), 0);
    }
    std::vector<std::string> command = {"-f", "-qq", "-o", trace.Path("calls")};
    if (night.Account != 0) {
      const std::string id = std::to_string(night.Account);
      command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                     "--clear-groups", "--"});
    }
    command.insert(command.end(), {program, "--exit-status", "--quiet"});
    RunOptions options;
    options.Program = strace;
    options.Arguments = command;
    options.WorkingDirectory = board.Root;
    options.Environment["COMSPEC"] = std::nullopt;
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.ExitCode, !night.List ? 53 : night.ReadOnly ? 75 : 0) << run.Output << run.Errors;
    // The calls from freqsort's start on (setpriv's own come before it).
    std::istringstream traced(ReadWholeFile(trace.Path("calls")));
    bool started = false;
    std::set<std::string> made;
    for (std::string line; std::getline(traced, line);) {
      std::istringstream fields(line);
      std::string pid, call;
      fields >> pid;
      std::getline(fields >> std::ws, call);
      const size_t open = call.find('(');
      if (open == std::string::npos ||
          call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != open)
        continue;
      const std::string name = call.substr(0, open);
      if (name == "execve" && call.find("\"" + program + "\"") != std::string::npos) started = true;
      if (started) made.insert(name);
    }
    ASSERT_TRUE(started) << "no start of " << program << " in the trace";
    if (night.List) {
      EXPECT_GT(made.count("clone3") + made.count("clone") + made.count("vfork"), 0u)
          << "command.com was not started";
    }
    for (const std::string& name : made) {
      EXPECT_EQ(allowed.count(name), 1u) << name << " is made but not allowed by the service";
    }
  }
}

// The service's capabilities are those a root run needs on the board's files,
// and each of them is needed: with the unit's bounding set (setpriv gives root
// no more), a run on a list of the board's account (mode 2640, an ACL entry and
// an attribute, in the account's 0755 directory) sorts it and keeps all of it;
// without any one of them the run fails and the list is as it was.
TEST_F(Package, ServiceCapabilitiesAreTheOnesARootRunNeeds) {
  ScratchDir root;
  ASSERT_EQ(RunTool(OnPath("dpkg-deb"), {"-x", Deb, root.Root}).ExitCode, 0);
  ASSERT_EQ(chmod(root.Root.c_str(), 0755), 0);
  const std::string service =
      ReadWholeFile(root.Path("usr/share/doc/freqsort/examples/freqsort@.service"));
  std::vector<std::string> capabilities;  // as setpriv names them: "chown"
  {
    std::istringstream line(SettingOf(service, "CapabilityBoundingSet="));
    for (std::string name; line >> name;) {
      ASSERT_EQ(name.rfind("CAP_", 0), 0u) << name;
      std::string lower;
      for (const char c : name.substr(4)) lower += static_cast<char>(std::tolower(c));
      capabilities.push_back(lower);
    }
  }
  ASSERT_FALSE(capabilities.empty()) << "no CapabilityBoundingSet= in the service";

  constexpr uid_t Board = 4242;
  // Every set: the unit's, then the unit's but one.
  for (size_t without = 0; without <= capabilities.size(); ++without) {
    std::string set = "-all";
    for (size_t i = 0; i < capabilities.size(); ++i) {
      if (i + 1 != without) set += ",+" + capabilities[i];
    }
    SCOPED_TRACE(set);
    ScratchDir board;
    const std::string list = board.Path("freq.txt");
    WriteWholeFile(list, Unsorted);
    ASSERT_EQ(chown(board.Root.c_str(), Board, Board), 0);
    ASSERT_EQ(chmod(board.Root.c_str(), 0755), 0);
    ASSERT_EQ(chown(list.c_str(), Board, Board), 0);
    ASSERT_EQ(chmod(list.c_str(), 02640), 0);
    if (!MissingAttributeSupport(board.Root).empty()) GTEST_SKIP() << "no ACLs here";
    AddAclEntry(list, "u:4243:r");
    SetAttribute(list, "user.board", "kept");
    FileState before = StateOf(list);

    RunOptions options;
    options.Program = "/usr/bin/setpriv";
    options.Arguments = {"--bounding-set=" + set,       "--inh-caps=-all", "--",
                         root.Path("usr/bin/freqsort"), "--exit-status",   "--quiet"};
    options.WorkingDirectory = board.Root;
    options.Environment["COMSPEC"] = std::nullopt;
    const RunResult run = RunProgram(options);
    if (without == 0) {
      EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
      before.Content = Sorted;
      EXPECT_EQ(StateOf(list), before);
    } else {
      EXPECT_NE(run.ExitCode, 0) << "not needed: CAP_" << capabilities[without - 1];
      EXPECT_EQ(StateOf(list), before);
    }
  }
}

}  // namespace
