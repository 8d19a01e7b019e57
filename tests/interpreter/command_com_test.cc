// command.com run as the job runs it, on real files: the COPY command, its
// redirections, and a destination that survives every failure unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the eight leading spaces and the CR LF count. It is also the expected
// content of files that standard output is redirected into.
const std::string Copied = "        1 file(s) copied.\r\n";

// stat follows symbolic links, so a link's path gives the mode of its target. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type: st_mode 0100640 gives 0640.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every byte value, CR LF pairs, NUL and Ctrl-Z among them, over several
// read buffers' worth.
std::string BinaryContent() {
  std::string bytes;
  // Each round adds 256 + 3 + 1 = 260 bytes, so the whole is 260,000 bytes. The full-disk test
  // needs this to stay above its limit of 100,000.
  for (int round = 0; round < 1000; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    bytes += "\r\n\x1a";
    // Added as a single char, because appending a string literal stops at its first NUL and would
    // lose this byte.
    bytes += '\0';
  }
  return bytes;
}

TEST(CommandCom, JobLineCopiesBinaryContentSilently) {
  ScratchDir dir;
  const std::string content = BinaryContent();
  WriteWholeFile(dir.Path("freq.bak"), content);
  // The old content differs from the source, so a copy that quietly did nothing would show.
  WriteWholeFile(dir.Path("freq.txt"), "the list as it was\r\n");

  const RunResult run = RunLine(dir.Root, "COPY FREQ.BAK FREQ.TXT > NUL");

  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors, "");
  // No FREQ.TXT beside freq.txt, no file called NUL, no temporary left.
  const std::map<std::string, std::string> expected{{"freq.bak", content}, {"freq.txt", content}};
  EXPECT_EQ(TreeOf(dir.Root), expected);
}

// One command line with the exit code, standard output and directory changes it must give. COPY's
// error messages are expected in Output too, so redirecting output moves them into the file, as
// the del case shows.
struct LineCase {
  const char* Text;
  int ExitCode;
  std::string Output;
  std::map<std::string, std::string> Changes;  // on top of the starting files
};

TEST(CommandCom, CommandLines) {
  // A byte follows the Ctrl-Z, so a copy that took Ctrl-Z for the end of the text would come out
  // short.
  const std::string alpha = "alpha\r\n\x1a\xff";
  // Keys are the names as they stand on disk. B.TXT is in capitals so that a copy to b.txt must
  // land on the existing entry and not add a second one.
  const std::map<std::string, std::string> start{{"a.txt", alpha},
                                                 {"B.TXT", "beta\r\n"},
                                                 {"in.txt", "input\r\n"},
                                                 {"log.txt", "old\r\n"},
                                                 {"sub", "<dir>"}};
  const std::string syntax = "The syntax of the command is incorrect\r\n";
  // Names match without regard to case, but the name on disk wins: COPY A.TXT SUB makes sub/a.txt.
  // With no destination, COPY a.txt aims at the current directory and so at itself. A redirection
  // that fails leaves no c.txt, so it must be settled before the copy.
  const LineCase cases[] = {
      {"COPY a.txt c.txt", 0, Copied, {{"c.txt", alpha}}},
      {"copy A.TXT b.txt", 0, Copied, {{"B.TXT", alpha}}},
      {"CoPy a.txt c.txt > out.txt", 0, "", {{"c.txt", alpha}, {"out.txt", Copied}}},
      {"COPY a.txt c.txt>out.txt", 0, "", {{"c.txt", alpha}, {"out.txt", Copied}}},
      {"COPY a.txt c.txt >> LOG.TXT", 0, "", {{"c.txt", alpha}, {"log.txt", "old\r\n" + Copied}}},
      {"COPY a.txt c.txt>>log.txt", 0, "", {{"c.txt", alpha}, {"log.txt", "old\r\n" + Copied}}},
      {"COPY a.txt c.txt > NUL", 0, "", {{"c.txt", alpha}}},
      {"COPY a.txt c.txt >nul", 0, "", {{"c.txt", alpha}}},
      {"COPY a.txt c.txt <IN.TXT >NuL", 0, "", {{"c.txt", alpha}}},
      {"COPY a.txt c.txt < in.txt", 0, Copied, {{"c.txt", alpha}}},
      {"COPY a.txt c.txt < missing.txt", 1, "File not found\r\n", {}},
      {"COPY a.txt c.txt > sub", 1, "Access denied\r\n", {}},
      {"COPY a.txt c.txt >", 1, syntax, {}},
      {"COPY a.txt > > c.txt", 1, syntax, {}},
      {"DIR", 1, "Bad command or file name\r\n", {}},
      {"del a.txt > out.txt", 1, "", {{"out.txt", "Bad command or file name\r\n"}}},
      {"", 0, "", {}},
      {"COPY", 1, "Required parameter missing\r\n", {}},
      {"COPY a.txt c.txt d.txt", 1, "Too many parameters\r\n", {}},
      {"COPY missing.txt c.txt", 1, "File not found\r\n", {}},
      {"COPY a.txt", 1, "File cannot be copied onto itself\r\n", {}},
      {"COPY a.txt A.TXT", 1, "File cannot be copied onto itself\r\n", {}},
      {"COPY sub c.txt", 1, "Access denied\r\n", {}},
      {"COPY A.TXT SUB", 0, Copied, {{"sub/a.txt", alpha}}},
      {"COPY a.txt nodir/c.txt", 1, "Path not found\r\n", {}},
      {"COPY a.txt nul", 0, Copied, {}},
      {"COPY NUL c.txt", 0, Copied, {{"c.txt", ""}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A fresh directory for each case keeps one line's changes out of the next.
    ScratchDir dir;
    for (const auto& [name, content] : start) {
      // The same marker stands for a directory in what TreeOf returns, so the map can both build
      // the scene and be compared with the result.
      if (content == "<dir>") {
        fs::create_directory(dir.Path(name));
      } else {
        WriteWholeFile(dir.Path(name), content);
      }
    }
    const RunResult run = RunLine(dir.Root, c.Text);
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(run.Output, c.Output);
    std::map<std::string, std::string> expected = start;
    // Changes add or overwrite entries and cannot express a removal; anything not listed must
    // still be as it started.
    for (const auto& [name, content] : c.Changes) expected[name] = content;
    EXPECT_EQ(TreeOf(dir.Root), expected);
  }
}

// The other tests pass /C and then the whole line as one argument. These lists lack one or the
// other, or split the line into several arguments.
TEST(CommandCom, ArgumentsItCannotUseGiveUsage) {
  const std::vector<std::vector<std::string>> argumentLists{
      {}, {"/C"}, {"COPY a b"}, {"/K", "COPY a b"}, {"/C", "COPY", "a", "b"}};
  for (const auto& arguments : argumentLists) {
    ScratchDir dir;
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = arguments;
    options.WorkingDirectory = dir.Root;
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    // Only the mention of /C is checked, so the rest of the usage text can change freely.
    EXPECT_NE(run.Errors.find("/C"), std::string::npos);
  }
}

// Checked from the mode bits, so it holds when the tests run as root.
TEST(CommandCom, ReadOnlyDestinationIsNotReplaced) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.bak"), "new\r\n");
  WriteWholeFile(dir.Path("freq.txt"), "old\r\n");
  chmod(dir.Path("freq.txt").c_str(), 0444);
  const auto before = TreeOf(dir.Root);

  const RunResult run = RunLine(dir.Root, "COPY FREQ.BAK FREQ.TXT");

  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "Access denied\r\n");
  EXPECT_EQ(TreeOf(dir.Root), before);
  // TreeOf gives names, contents and link targets but no modes, so the mode needs its own check.
  EXPECT_EQ(ModeOf(dir.Path("freq.txt")), 0444u);
}

TEST(CommandCom, SymbolicLinksStayAndTheirTargetsGetTheContent) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.bak"), "sorted\r\n");
  fs::create_directory(dir.Path("real"));
  WriteWholeFile(dir.Path("real/target.txt"), "old\r\n");
  chmod(dir.Path("real/target.txt").c_str(), 0640);
  // A chain: a link at the top to a relative link inside real/.
  fs::create_symlink("real/hop.txt", dir.Path("freq.txt"));
  // A relative link is resolved from the directory that holds it, so this one means
  // real/target.txt and not a target.txt at the top.
  fs::create_symlink("target.txt", dir.Path("real/hop.txt"));
  // A dangling link: the copy creates the file it points to.
  fs::create_symlink("real/fresh.txt", dir.Path("new.txt"));

  const RunResult chained = RunLine(dir.Root, "COPY FREQ.BAK FREQ.TXT > NUL");
  const RunResult dangling = RunLine(dir.Root, "COPY freq.bak NEW.TXT > NUL");

  EXPECT_EQ(chained.ExitCode, 0);
  EXPECT_EQ(dangling.ExitCode, 0);
  // Links are listed as "-> target", so a copy that replaced a link with a regular file would show
  // here.
  const std::map<std::string, std::string> expected{
      {"freq.bak", "sorted\r\n"},       {"freq.txt", "-> real/hop.txt"},
      {"new.txt", "-> real/fresh.txt"}, {"real", "<dir>"},
      {"real/fresh.txt", "sorted\r\n"}, {"real/hop.txt", "-> target.txt"},
      {"real/target.txt", "sorted\r\n"}};
  EXPECT_EQ(TreeOf(dir.Root), expected);
  EXPECT_EQ(ModeOf(dir.Path("real/target.txt")), 0640u);
}

TEST(CommandCom, PermissionsAndOwnerAreKept) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.bak"), "sorted\r\n");
  WriteWholeFile(dir.Path("freq.txt"), "old\r\n");
  // 0604 differs from the 0640 that a new file gets under the umask below, so a kept mode cannot
  // be mistaken for a fresh one.
  chmod(dir.Path("freq.txt").c_str(), 0604);
  const bool root = geteuid() == 0;
  // Only root can give a file away; for other users the owner and group go unchecked.
  if (root) {
    ASSERT_EQ(chown(dir.Path("freq.txt").c_str(), 1234, 5678), 0);
  }
  // The new file's mode comes from the umask the child inherits.
  const mode_t saved = umask(027);
  const RunResult replace = RunLine(dir.Root, "COPY freq.bak freq.txt > NUL");
  const RunResult create = RunLine(dir.Root, "COPY freq.bak fresh.txt > NUL");
  // The umask belongs to the whole process, so it is put back before any check can end the test.
  umask(saved);

  EXPECT_EQ(replace.ExitCode, 0);
  EXPECT_EQ(create.ExitCode, 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("freq.txt")), "sorted\r\n");
  EXPECT_EQ(ModeOf(dir.Path("freq.txt")), 0604u);
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(ModeOf(dir.Path("fresh.txt")), 0640u);
  if (root) {
    struct stat info;
    ASSERT_EQ(stat(dir.Path("freq.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
}

// RLIMIT_FSIZE below the source's size: the disk fills during the copy.
TEST(CommandCom, FullDiskLeavesTheDestinationAsItWas) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.bak"), BinaryContent());
  WriteWholeFile(dir.Path("freq.txt"), "old\r\n");
  const auto before = TreeOf(dir.Root);
  // One line replaces a file and the other would create one. They can share a directory because
  // each must leave it unchanged.
  for (const char* line : {"COPY freq.bak freq.txt", "COPY freq.bak other.txt"}) {
    SCOPED_TRACE(line);
    RunOptions options;
    options.Program = COMMAND_COM_BIN;
    options.Arguments = {"/C", line};
    options.WorkingDirectory = dir.Root;
    options.FileSizeLimit = 100000;
    const RunResult run = RunProgram(options);
    // Going over the limit raises SIGXFSZ, which ends a process by default; command.com must
    // survive it to report the error.
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "Insufficient disk space\r\n");
    EXPECT_EQ(TreeOf(dir.Root), before);
  }
}

// A directory the temporary file cannot be created in. Root writes there all
// the same, so as root the child runs without its power to override modes.
TEST(CommandCom, ReadOnlyDirectoryLeavesTheDestinationAsItWas) {
  ScratchDir dir;
  WriteWholeFile(dir.Path("freq.bak"), "sorted\r\n");
  fs::create_directory(dir.Path("sub"));
  WriteWholeFile(dir.Path("sub/freq.txt"), "old\r\n");
  // freq.txt itself stays writable, so the refusal has to come from the directory.
  chmod(dir.Path("sub").c_str(), 0555);
  const auto before = TreeOf(dir.Root);

  RunOptions options;
  options.Program = COMMAND_COM_BIN;
  options.Arguments = {"/C", "COPY freq.bak sub/freq.txt"};
  if (geteuid() == 0) {
    if (!FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    options.Program = "/usr/bin/setpriv";
    // Root regains on exec only the capabilities in its bounding set, so dropping dac_override
    // there makes the directory's mode bind command.com. The "--" ends setpriv's own options.
    options.Arguments = {"--bounding-set",
                         "-dac_override",
                         "--",
                         COMMAND_COM_BIN,
                         "/C",
                         "COPY freq.bak sub/freq.txt"};
  }
  options.WorkingDirectory = dir.Root;
  const RunResult run = RunProgram(options);

  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "Access denied\r\n");
  EXPECT_EQ(TreeOf(dir.Root), before);
}

}  // namespace
