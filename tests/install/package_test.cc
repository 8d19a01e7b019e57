// The Debian package as sysops get it: a release build of the source tree of
// its own (the release preset into a directory of the test build), packaged with
// cpack -G DEB; its control fields and file list read with dpkg-deb, unpacked
// into a scratch directory and run there, and judged by lintian.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

PackageBuild BuildPackage() {
  PackageBuild build;
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "ninja", "gzip"}) {
    if (OnPath(tool).empty()) {
      build.Missing =
          std::string(tool) + " is not installed (packages dpkg, dpkg-dev, ninja-build, gzip)";
      return build;
    }
  }
  // Kept in the test build, so that a later run only rebuilds what changed.
  const std::string directory = std::string(TEST_BINARY_DIR) + "/package-release";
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
    static const PackageBuild build = BuildPackage();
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
      {"./usr/share/doc/freqsort/examples/freqsort.cron", "-rw-r--r-- root/root"},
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
        {".ds Dd ", "/usr/share/doc/freqsort"}}) {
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

}  // namespace
