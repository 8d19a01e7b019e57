// Installs the build tree into scratch prefixes with cmake --install, as a
// packager or a sysop would, and runs the installed freqsort through the link in
// bin/ and through the installed examples for schedulers; renders the manual
// page with man and holds it against the program's own error texts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "failure/errors.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

// Four stations out of order, and the same list as freqsort writes it sorted.
const std::string Unsorted =
    WithCrLf({ListLine("Ridge Repeater", "146.520"), ListLine("CB Channel 9", "27.255"),
              ListLine("GMRS Ch 20", "462.550"), ListLine("Marine Ch 16", "156.800")});
const std::string Sorted =
    AsRecord(ListLine("CB Channel 9", "27.255")) + AsRecord(ListLine("Ridge Repeater", "146.520")) +
    AsRecord(ListLine("Marine Ch 16", "156.800")) + AsRecord(ListLine("GMRS Ch 20", "462.550"));

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string LinkTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return "";
  return std::filesystem::read_symlink(path, error).string();
}

// cmake --install of this build tree; destdir "" installs without DESTDIR.
void Install(const std::string& prefix, const std::string& destdir = "") {
  RunOptions options;
  options.Program = CMAKE_PROGRAM;
  options.Arguments = {"--install", TEST_BINARY_DIR, "--prefix", prefix};
  options.Environment["DESTDIR"] = destdir.empty() ? std::nullopt : std::optional(destdir);
  options.TimeoutSeconds = 120;
  RunResult result = RunProgram(options);
  ASSERT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
}

// A run of `program` as a nightly script would start it: in the directory of
// the list, no COMSPEC, output redirected.
RunResult SortIn(const std::string& program, const std::string& directory) {
  RunOptions options = JobIn(directory);
  options.Program = program;
  RunResult result = RunProgram(options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
  return result;
}

// The manual page of the source tree with the directories of its FILES section
// those under `prefix`.
std::string PageFor(const std::string& prefix) {
  std::string page = ReadWholeFile(MANUAL_PAGE);
  const std::pair<std::string, std::string> strings[] = {
      {".ds Pd ", prefix + "/libexec/freqsort"},
      {".ds Bd ", prefix + "/bin"},
      {".ds Dd ", prefix + "/share/doc/freqsort"},
      {".ds Cl ", "changelog"}};
  for (const auto& [definition, value] : strings) {
    const size_t at = page.find("\n" + definition);
    if (at == std::string::npos) return "(no " + definition + "in the manual page)";
    const size_t end = page.find('\n', at + 1);
    page.replace(at + 1, end - at - 1, definition + value);
  }
  return page;
}

TEST(Install, PrefixHoldsBothProgramsTogetherTheLinkTheManualPageAndTheExamples) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  EXPECT_TRUE(IsExecutableFile(prefix + "/libexec/freqsort/freqsort"));
  EXPECT_TRUE(IsExecutableFile(prefix + "/libexec/freqsort/command.com"));
  EXPECT_FALSE(FileExists(prefix + "/lib/freqsort"));
  // Relative, so a staged or moved tree still leads to the real program.
  EXPECT_EQ(LinkTarget(prefix + "/bin/freqsort"), "../libexec/freqsort/freqsort");
  // The page names the files of this install.
  const std::string page = ReadWholeFile(prefix + "/share/man/man1/freqsort.1");
  EXPECT_EQ(page, PageFor(prefix));
  EXPECT_NE(page, ReadWholeFile(MANUAL_PAGE));
  // The examples start the program by this install's link and name its
  // documents; the cron file has the name it must have in /etc/cron.d.
  for (const char* example : {"freqsort@.service", "freqsort@.timer", "cron.d/freqsort"}) {
    std::string expected = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/examples/" + example);
    for (const auto& [old, installed] :
         {std::pair<std::string, std::string>{"/usr/local/bin/freqsort", prefix + "/bin/freqsort"},
          {"/usr/local/share/doc/freqsort", prefix + "/share/doc/freqsort"}}) {
      for (size_t at = 0; (at = expected.find(old, at)) != std::string::npos;) {
        expected.replace(at, old.size(), installed);
      }
    }
    if (std::string(example) != "freqsort@.timer") {
      EXPECT_NE(expected.find(prefix), std::string::npos) << example;
    }
    EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/freqsort/examples/" + example), expected)
        << example;
  }
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/freqsort/changelog"),
            ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/CHANGELOG"));
}

// An install by a root whose umask is 077 still lets every account run the
// programs and read the manual page and the examples: each directory it makes
// is 0755, each document 0644, each program 0755.
TEST(Install, UnderAPrivateUmaskEveryoneMayRunAndReadWhatItInstalls) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  const mode_t umaskBefore = umask(077);
  Install(prefix);
  umask(umaskBefore);
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
    struct stat info;
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0) << entry.path();
    if (S_ISLNK(info.st_mode)) continue;
    const bool program = entry.path().parent_path() == prefix + "/libexec/freqsort";
    const mode_t expected = S_ISDIR(info.st_mode) || program ? 0755 : 0644;
    EXPECT_EQ(info.st_mode & 07777, expected) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(Install, InstalledLinkSortsWithTheInterpreterBesideTheRealProgram) {
  ScratchDir root, lists;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);

  RunResult result = SortIn(prefix + "/bin/freqsort", lists.Root);
  EXPECT_EQ(result.Output.find("ERROR"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);

  // The interpreter that did the copy is the installed one: without it the
  // copy back cannot start, although the build tree still has its own.
  ASSERT_EQ(unlink((prefix + "/libexec/freqsort/command.com").c_str()), 0);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  result = SortIn(prefix + "/bin/freqsort", lists.Root);
  const std::string report = TrapReport(5, 3);
  ASSERT_GE(result.Output.size(), report.size()) << result.Output;
  EXPECT_EQ(result.Output.substr(result.Output.size() - report.size()), report);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Unsorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);
}

TEST(Install, DestdirStagesATreeThatStillRunsWhenMoved) {
  ScratchDir root, lists;
  // A prefix that exists nowhere: everything must land under DESTDIR.
  const std::string prefix = root.Root + "/not-here/opt/freqsort";
  const std::string stage = root.Path("stage");
  Install(prefix, stage);
  EXPECT_FALSE(FileExists(root.Path("not-here")));
  EXPECT_EQ(LinkTarget(stage + prefix + "/bin/freqsort"), "../libexec/freqsort/freqsort");
  EXPECT_TRUE(IsExecutableFile(stage + prefix + "/libexec/freqsort/command.com"));
  // What is staged names the prefix, not the stage.
  EXPECT_EQ(ReadWholeFile(stage + prefix + "/share/man/man1/freqsort.1"), PageFor(prefix));

  // The package unpacked somewhere else entirely.
  const std::string moved = root.Path("moved");
  ASSERT_EQ(rename((stage + prefix).c_str(), moved.c_str()), 0);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  RunResult result = SortIn(moved + "/bin/freqsort", lists.Root);
  EXPECT_EQ(result.Output.find("ERROR"), std::string::npos) << result.Output;
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
}

TEST(Install, SecondInstallReplacesTheLink) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  Install(prefix);
  EXPECT_EQ(LinkTarget(prefix + "/bin/freqsort"), "../libexec/freqsort/freqsort");
}

// The rest of the first line of `text` that begins with `key`, or "".
std::string LineAfter(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

// `program` on PATH, or "".
std::string OnPath(const std::string& name) {
  for (const char* directory : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(directory) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The installed units pass systemd-analyze verify (which checks the template as
// its instance "i" and fails on a program that is not there); a copy whose
// ExecStart names a missing program does not.
TEST(Examples, SystemdUnitsVerify) {
  const std::string analyze = OnPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
  ScratchDir root, broken;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  const std::string examples = prefix + "/share/doc/freqsort/examples/";
  auto verify = [&](const std::string& directory) {
    RunOptions options;
    options.Program = analyze;
    // The manual page is checked where it is rendered (ManualPage below).
    options.Arguments = {"verify", "--man=no", directory + "/freqsort@.service",
                         directory + "/freqsort@.timer"};
    return RunProgram(options);
  };
  const RunResult result = verify(examples);
  EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
  EXPECT_EQ(result.Errors, "");

  std::string service = ReadWholeFile(examples + "freqsort@.service");
  const std::string program = prefix + "/bin/freqsort";
  ASSERT_NE(service.find("ExecStart=" + program + " "), std::string::npos) << service;
  service.replace(service.find(program), program.size(), broken.Path("freqsort"));
  WriteWholeFile(broken.Path("freqsort@.service"), service);
  WriteWholeFile(broken.Path("freqsort@.timer"), ReadWholeFile(examples + "freqsort@.timer"));
  EXPECT_NE(verify(broken.Root).ExitCode, 0);
}

// The service's sandbox as systemd-analyze security rates it without a running
// systemd: at most 2.0 ("OK"). The rating's weights change between systemd
// versions, so the figure is held to Debian 12's (252).
TEST(Examples, ServiceSandboxRatesAtMostTwo) {
  const std::string analyze = OnPath("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
  RunOptions version;
  version.Program = analyze;
  version.Arguments = {"--version"};
  const std::string versionLine = RunProgram(version).Output;
  if (versionLine.rfind("systemd 252 ", 0) != 0) {
    GTEST_SKIP() << "the rating is held to systemd 252: " << versionLine.substr(0, 20);
  }
  ScratchDir root;
  Install(root.Path("usr"));
  RunOptions options;
  options.Program = analyze;
  options.Arguments = {"security", "--offline=true", "--no-pager", "--threshold=20",
                       root.Path("usr/share/doc/freqsort/examples/freqsort@.service")};
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
  const std::string key = "Overall exposure level for freqsort@i.service: ";
  const size_t at = result.Output.find(key);
  ASSERT_NE(at, std::string::npos) << result.Output << result.Errors;
  const double level = std::stod(result.Output.substr(at + key.size()));
  EXPECT_LE(level, 2.0) << result.Output;
  // What the service must keep to do its work, and must not have.
  const std::string service = ReadWholeFile(options.Arguments.back());
  EXPECT_EQ(LineAfter(service, "ReadWritePaths="), "/%I");
  EXPECT_EQ(LineAfter(service, "ProtectHome="), "read-only");
  EXPECT_EQ(LineAfter(service, "PrivateUsers="), "");
  EXPECT_EQ(LineAfter(service, "User="), "");
  // Every setting of the service has its reason in the comment above it or
  // above the settings it stands with.
  std::istringstream lines(service);
  std::string previous, section;
  for (std::string line; std::getline(lines, line); previous = line) {
    if (!line.empty() && line[0] == '[') section = line;
    const bool setting = !line.empty() && line[0] != '#' && line[0] != '[';
    if (section == "[Service]" && setting) {
      EXPECT_TRUE(!previous.empty() && previous[0] != '[') << "no comment above: " << line;
    }
  }
}

// The service's command line as systemd runs it: in the board directory, with
// standard input /dev/null and no terminal. A failed run is a failed unit with
// its report, in LF lines, for the journal; a good one writes nothing.
TEST(Examples, ServiceAndCronLinesFailVisiblyAndStayQuietOtherwise) {
  ScratchDir root;
  const std::string prefix = root.Path("usr");
  Install(prefix);
  const std::string examples = prefix + "/share/doc/freqsort/examples/";
  const std::string service = ReadWholeFile(examples + "freqsort@.service");
  EXPECT_EQ(LineAfter(service, "WorkingDirectory="), "/%I");
  EXPECT_EQ(LineAfter(service, "StandardInput="), "null");
  const std::string execStart = LineAfter(service, "ExecStart=");
  // The cron line: five time fields, the user, then the command for sh.
  std::string cronLine;
  std::istringstream cron(ReadWholeFile(examples + "cron.d/freqsort"));
  for (std::string line; std::getline(cron, line);) {
    if (!line.empty() && line[0] != '#' && line.find('=') == std::string::npos) cronLine = line;
  }
  std::istringstream fields(cronLine);
  std::string field;
  for (int i = 0; i < 6; ++i) fields >> field;
  std::string cronCommand;
  std::getline(fields >> std::ws, cronCommand);
  ASSERT_NE(cronCommand.find("cd /srv/bbs/lists && "), std::string::npos) << cronLine;

  struct Way {
    const char* Name;
    std::function<RunResult(const std::string& directory)> Run;
    int FailureStatus;  // with the report of a missing list
    uid_t Account = 0;  // who owns the board directory and runs the job
  };
  // As the drop-in of the service's comments runs it: the board's account and
  // its own group, no others.
  constexpr uid_t Board = 4242;
  auto asService = [&](uid_t account) {
    return [&, account](const std::string& directory) {
      RunOptions options;
      options.Program = "/bin/sh";
      options.Arguments = {"-c", "exec " + execStart + " </dev/null"};
      if (account != 0) {
        const std::string id = std::to_string(account);
        options.Program = "/usr/bin/setpriv";
        options.Arguments.insert(options.Arguments.begin(), {"--reuid=" + id, "--regid=" + id,
                                                             "--clear-groups", "--", "/bin/sh"});
      }
      options.WorkingDirectory = directory;
      options.Environment["COMSPEC"] = std::nullopt;
      return RunProgram(options);
    };
  };
  // The account reaches the installed programs.
  ASSERT_EQ(chmod(root.Root.c_str(), 0755), 0);
  const Way ways[] = {
      {"service", asService(0), 53},
      {"service as the board's account", asService(Board), 53, Board},
      {"cron",
       [&](const std::string& directory) {
         std::string command = cronCommand;
         command.replace(command.find("/srv/bbs/lists"), 14, directory);
         RunOptions options;
         options.Program = "/bin/sh";
         options.Arguments = {"-c", command};
         options.Environment["COMSPEC"] = std::nullopt;
         return RunProgram(options);
       },
       0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.Name);
    ScratchDir good, failing;
    WriteWholeFile(good.Path("freq.txt"), Unsorted);
    for (const std::string& path : {good.Root, good.Path("freq.txt"), failing.Root}) {
      ASSERT_EQ(chown(path.c_str(), way.Account, way.Account), 0) << path;
    }
    RunResult result = way.Run(good.Root);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(result.Errors, "");
    EXPECT_EQ(ReadWholeFile(good.Path("freq.txt")), Sorted);
    struct stat backup;
    ASSERT_EQ(stat(good.Path("freq.bak").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_uid, way.Account);

    result = way.Run(failing.Root);
    EXPECT_EQ(result.ExitCode, way.FailureStatus);
    EXPECT_EQ(result.Output,
              "We Have Encountered an ERROR #  53\nIN Line #  100\n"
              "PLEASE REPORT THESE TO YOUR SYSOP!\n");
  }
}

// man with the given environment and options on the page in the source tree.
RunResult Man(std::map<std::string, std::optional<std::string>> environment,
              std::vector<std::string> arguments) {
  ScratchDir temporary;  // man leaves a file of its own in TMPDIR
  RunOptions options;
  options.Program = MAN_PROGRAM;
  options.Environment = std::move(environment);
  options.Environment["TMPDIR"] = temporary.Root;
  options.Environment["MANWIDTH"] = "80";
  options.Arguments = std::move(arguments);
  options.Arguments.insert(options.Arguments.end(), {"-l", MANUAL_PAGE});
  return RunProgram(options);
}

TEST(ManualPage, RendersWithoutWarnings) {
  ASSERT_STRNE(MAN_PROGRAM, "") << "man is not installed (package man-db)";
  RunResult result = Man({{"MANROFFSEQ", ""}}, {"--warnings", "-E", "UTF-8"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_NE(result.Output.find("FREQSORT(1)"), std::string::npos);
}

TEST(ManualPage, ListsEveryErrorNumberWithTheProgramsMessage) {
  ASSERT_STRNE(MAN_PROGRAM, "") << "man is not installed (package man-db)";
  RunResult result = Man({}, {"-E", "ascii"});
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  // The text as read, without the bold overstrikes and with every run of
  // white space one blank, so that a line break does not hide a message.
  std::string text;
  for (size_t i = 0; i < result.Output.size(); ++i) {
    const char c = result.Output[i];
    if (i + 1 < result.Output.size() && result.Output[i + 1] == '\b') {
      ++i;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  int listed = 0;
  for (int number = 1; number <= 255; ++number) {
    const std::string message = ErrorMessage(static_cast<int16_t>(number));
    if (message.empty()) continue;
    ++listed;
    std::string entry = " ";
    entry += std::to_string(number);
    entry += ' ';
    entry += message;
    entry += ' ';
    EXPECT_NE(text.find(entry), std::string::npos) << "no entry \"" << entry << "\"";
  }
  EXPECT_GT(listed, 0);
}

// The page's date and footer, the upstream changelog's latest release and the
// Debian changelog's latest entry all name this release.
TEST(ManualPage, DateAndVersionAreThoseOfTheRelease) {
  const std::string source = TEST_SOURCE_DIR;
  std::smatch page, upstream, debian;
  const std::string pageText = ReadWholeFile(MANUAL_PAGE);
  ASSERT_TRUE(std::regex_search(pageText, page,
                                std::regex("\n\\.TH FREQSORT 1 ([0-9-]+) \"freqsort ([^\"]+)\"")));
  const std::string changes = ReadWholeFile(source + "/CHANGELOG");
  ASSERT_TRUE(
      std::regex_search(changes, upstream, std::regex("\nfreqsort ([0-9.]+) \\(([0-9-]+)\\)\n")));
  const std::string entries = ReadWholeFile(source + "/cmake/debian/changelog.in");
  ASSERT_TRUE(std::regex_search(
      entries, debian,
      std::regex("\n -- [^\n]*  [A-Z][a-z]{2}, ([0-9]{2}) ([A-Z][a-z]{2}) ([0-9]{4}) ")));
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const size_t month = months.find(debian[2].str()) / 3 + 1;
  const std::string debianDate =
      debian[3].str() + (month < 10 ? "-0" : "-") + std::to_string(month) + "-" + debian[1].str();

  EXPECT_EQ(page[2].str(), PROJECT_VERSION);
  EXPECT_EQ(upstream[1].str(), PROJECT_VERSION);
  EXPECT_EQ(page[1].str(), upstream[2].str());
  EXPECT_EQ(page[1].str(), debianDate);
  EXPECT_EQ(entries.rfind(std::string("freqsort (@FREQSORT_DEBIAN_VERSION@)"), 0), 0u);
}

// The nightly script of the page's EXAMPLES, as a sysop copies it from the
// page: the roff escapes read as man shows them.
std::string NightlyScript() {
  const std::string page = ReadWholeFile(MANUAL_PAGE);
  const size_t start = page.find(".EX\n#!/bin/sh\n");
  if (start == std::string::npos) return "";
  const size_t end = page.find("\n.EE\n", start);
  std::string script = page.substr(start + 4, end - start - 3);
  for (const auto& [escape, shown] :
       {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}}) {
    for (size_t at = 0; (at = script.find(escape, at)) != std::string::npos; at += shown.size()) {
      script.replace(at, escape.size(), shown);
    }
  }
  return script;
}

// A PATH for the nightly script: `bin` (the sysop's freqsort and mail), then a
// directory of links to the system's programs the script calls, so that no
// freqsort installed on this machine is found in its place.
std::string ScriptPath(const ScratchDir& bin, const ScratchDir& tools) {
  for (const char* name : {"mktemp", "cp", "env", "setsid", "cat", "rm"}) {
    const std::string program = OnPath(name);
    EXPECT_NE(program, "") << name;
    EXPECT_EQ(symlink(program.c_str(), tools.Path(name).c_str()), 0) << name;
  }
  return bin.Root + ":" + tools.Root;
}

// The script mails the sysop whenever the night went wrong: freqsort failed,
// is not installed, or was killed; after a good run it mails nothing.
TEST(ManualPage, NightlyScriptMailsEveryFailedNight) {
  std::string script = NightlyScript();
  ASSERT_NE(script.find("cd /srv/bbs/lists || exit 1\n"), std::string::npos) << script;
  ASSERT_NE(script.find("freqsort --exit-status --quiet"), std::string::npos) << script;
  struct Night {
    const char* Name;
    bool List;              // a freq.txt to sort
    const char* Program;    // what `freqsort` is on PATH: "real", "none" or a shell script
    std::string Mail;       // the subject mailed; "" for none
    bool ReadOnly = false;  // freq.txt without its owner-write bit: the copy back is refused
  };
  const Night nights[] = {
      {"good run", true, "real", ""},
      {"report", false, "real", "freqsort: failed (53)"},
      {"not installed", true, "none", "freqsort: failed (127)"},
      {"killed", true, "#!/bin/sh\nkill -9 $$\n", "freqsort: failed (137)"},
      {"copy back refused", true, "real", "freqsort: failed (75)", true},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.Name);
    ScratchDir lists, bin, tools, temporary;
    std::string text = script;
    text.replace(text.find("/srv/bbs/lists"), 14, lists.Root);
    WriteWholeFile(bin.Path("sort-freq"), text);
    // mail: the subject and the message into the scratch directory.
    WriteWholeFile(bin.Path("mail"),
                   "#!/bin/sh\n{ echo \"$2\"; cat; } >>'" + bin.Path("mails") + "'\n");
    ASSERT_EQ(chmod(bin.Path("mail").c_str(), 0755), 0);
    if (std::string(night.Program) == "real") {
      ASSERT_EQ(symlink(FREQSORT_BIN, bin.Path("freqsort").c_str()), 0);
    } else if (std::string(night.Program) != "none") {
      WriteWholeFile(bin.Path("freqsort"), night.Program);
      ASSERT_EQ(chmod(bin.Path("freqsort").c_str(), 0755), 0);
    }
    if (night.List) WriteWholeFile(lists.Path("freq.txt"), Unsorted);
    if (night.ReadOnly) {
      ASSERT_EQ(chmod(lists.Path("freq.txt").c_str(), 0444), 0);
    }

    RunOptions options;
    options.Program = "/bin/sh";
    options.Arguments = {bin.Path("sort-freq")};
    options.Environment["PATH"] = ScriptPath(bin, tools);
    options.Environment["TMPDIR"] = temporary.Root;  // the script's log
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
    EXPECT_TRUE(TreeOf(temporary.Root).empty());
    const std::string mails = ReadWholeFile(bin.Path("mails"));
    if (night.Mail.empty()) {
      EXPECT_EQ(mails, "");
      EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
      EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt.old")), Unsorted);
    } else {
      EXPECT_EQ(mails.substr(0, mails.find('\n')), night.Mail) << mails;
    }
    if (!night.List) {
      EXPECT_NE(mails.find("ERROR #  53\n"), std::string::npos) << mails;
    }
    if (night.ReadOnly) {
      EXPECT_NE(mails.find("ERROR #  75\nIN Line #  3\n"), std::string::npos) << mails;
      EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Unsorted);
      EXPECT_EQ(ReadWholeFile(lists.Path("freq.bak")), Sorted);
    }
  }
}

// Run by root in a board directory that other accounts may write (mode 1777),
// the script writes through no name another account left there: a
// freqsort.log or freq.txt.old that is his link to a file elsewhere leaves
// that file as it was.
TEST(ManualPage, NightlyScriptWritesThroughNoLinkLeftInTheDirectory) {
  ScratchDir lists, bin, tools, elsewhere, temporary;
  std::string script = NightlyScript();
  ASSERT_NE(script.find("/srv/bbs/lists"), std::string::npos) << script;
  script.replace(script.find("/srv/bbs/lists"), 14, lists.Root);
  WriteWholeFile(bin.Path("sort-freq"), script);
  WriteWholeFile(bin.Path("mail"), "#!/bin/sh\ncat >/dev/null\n");
  ASSERT_EQ(chmod(bin.Path("mail").c_str(), 0755), 0);
  ASSERT_EQ(symlink(FREQSORT_BIN, bin.Path("freqsort").c_str()), 0);
  ASSERT_EQ(chmod(lists.Root.c_str(), 01777), 0);
  WriteWholeFile(lists.Path("freq.txt"), Unsorted);
  const std::string victim = elsewhere.Path("victim");
  WriteWholeFile(victim, "root's own file\n");
  constexpr uid_t OtherAccount = 4242;
  for (const char* name : {"freqsort.log", "freq.txt.old"}) {
    ASSERT_EQ(symlink(victim.c_str(), lists.Path(name).c_str()), 0);
    ASSERT_EQ(lchown(lists.Path(name).c_str(), OtherAccount, OtherAccount), 0);
  }

  RunOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {bin.Path("sort-freq")};
  options.Environment["PATH"] = ScriptPath(bin, tools);
  options.Environment["TMPDIR"] = temporary.Root;
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
  EXPECT_EQ(ReadWholeFile(victim), "root's own file\n");
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt")), Sorted);
  EXPECT_EQ(ReadWholeFile(lists.Path("freq.txt.old")), Unsorted);
}

}  // namespace
