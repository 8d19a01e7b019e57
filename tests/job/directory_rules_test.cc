// Whole runs in directories as a hostile or careless host leaves them: the two
// names leading to links, devices, FIFOs, sockets, case twins and files
// elsewhere. Each run must end in bounded time with its exact report (or none),
// and leave the job's directory and the one outside exactly as the rules say,
// byte for byte, with nothing left over.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

const std::string Unsorted =
    WithCrLf({ListLine("Ridge Repeater", "146.520"), ListLine("CB Channel 9", "27.255"),
              ListLine("GMRS Ch 20", "462.550")});
const std::string Sorted = AsRecord(ListLine("CB Channel 9", "27.255")) +
                           AsRecord(ListLine("Ridge Repeater", "146.520")) +
                           AsRecord(ListLine("GMRS Ch 20", "462.550"));
const std::string OldBackup = AsRecord(ListLine("Last night", "1"));
const std::string Victim = "a file that is nobody's backup\r\n";
const std::string CompleteScreen = ScreenPreamble() + "|\r\n/\r\n";

// Other users than the one who runs the tests (root: the tests make the links
// of other users with lchown).
constexpr uid_t Intruder = 4321;
constexpr uid_t Owner = 4000;

// The job's directory and a directory elsewhere, the held descriptors of a
// case (a FIFO kept open with data in it), and the paths in both.
struct Scene {
  ScratchDir Job, Outside;
  std::vector<int> Held;

  ~Scene() {
    for (int fd : Held) close(fd);
  }
  std::string In(const std::string& name) const { return Job.Path(name); }
  std::string Out(const std::string& name) const { return Outside.Path(name); }
  // Both directories, the job's names as "job/NAME", the others as "out/NAME".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& [name, content] : TreeOf(Job.Root)) tree["job/" + name] = content;
    for (const auto& [name, content] : TreeOf(Outside.Root)) tree["out/" + name] = content;
    return tree;
  }
};

// A symbolic link at `path`, made by this user or, as root, given to `owner`.
void Link(const std::string& target, const std::string& path, uid_t owner = geteuid()) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  if (owner != geteuid()) {
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
  }
}

void Own(const std::string& path, uid_t owner) {
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// A FIFO with a writer and data waiting in it, open in this process for the run.
void MakeFedFifo(Scene& scene, const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, Unsorted.data(), Unsorted.size()), static_cast<ssize_t>(Unsorted.size()));
  scene.Held.push_back(fd);
}

struct RuleCase {
  const char* Name;
  std::function<void(Scene&)> Setup;  // after freq.txt (Unsorted) and freq.bak (OldBackup)
  int Number = 0, Line = 0;           // the report; 0: a complete run
  // What the run changes ("job/NAME", "out/NAME"); a report changes nothing.
  std::map<std::string, std::string> Changes;
  bool NeedsRoot = false;  // makes other users' links or files
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.Name; }

const std::map<std::string, std::string> SortedInPlace{{"job/freq.txt", Sorted},
                                                       {"job/freq.bak", Sorted}};

void Remove(const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0) << path; }

const RuleCase Cases[] = {
    {"NothingInTheWay", [](Scene&) {}, 0, 0, SortedInPlace},

    // What the backup may not be.
    {"DanglingBackupLinkToTheListInCapitals",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("FREQ.TXT", s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"DanglingBackupLinkToItsOwnNameInCapitals",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("FREQ.BAK", s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"BackupLinkToDevNull",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("/dev/null", s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"BackupLinkToDevZero",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("/dev/zero", s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"BackupIsAFifo",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       ASSERT_EQ(mkfifo(s.In("freq.bak").c_str(), 0644), 0);
     },
     75,
     101,
     {}},
    {"BackupIsASocket",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       MakeSocket(s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"BackupIsADirectory",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       ASSERT_EQ(mkdir(s.In("freq.bak").c_str(), 0755), 0);
     },
     75,
     101,
     {}},
    {"BackupLinkToTheList",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("freq.txt", s.In("freq.bak"));
     },
     75,
     101,
     {}},
    {"BackupHardLinkToTheList",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       ASSERT_EQ(link(s.In("freq.txt").c_str(), s.In("freq.bak").c_str()), 0);
     },
     75,
     101,
     {}},
    {"BackupLinkInALoop",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link("freq.bak", s.In("freq.bak"));
     },
     75,
     101,
     {}},

    // What the list may not be.
    {"ListIsAFifo",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       ASSERT_EQ(mkfifo(s.In("freq.txt").c_str(), 0644), 0);
     },
     75,
     100,
     {}},
    {"ListIsAFedFifo",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       MakeFedFifo(s, s.In("freq.txt"));
     },
     75,
     100,
     {}},
    {"ListLinkToDevZero",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       Link("/dev/zero", s.In("freq.txt"));
     },
     75,
     100,
     {}},
    {"ListIsADirectory",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       ASSERT_EQ(mkdir(s.In("freq.txt").c_str(), 0755), 0);
     },
     75,
     100,
     {}},

    // Names that match more than one entry without regard to case.
    {"BackupBesideAnOldCapitalBackup",
     [](Scene& s) { WriteWholeFile(s.In("FREQ.BAK"), "a stale backup\r\n"); },
     75,
     101,
     {}},
    {"ListBesideACapitalTwin",
     [](Scene& s) { WriteWholeFile(s.In("FREQ.TXT"), "another list\r\n"); },
     75,
     100,
     {}},
    {"ListBesideAMixedCaseTwin",
     [](Scene& s) { WriteWholeFile(s.In("Freq.Txt"), "another list\r\n"); },
     75,
     100,
     {}},
    {"CapitalNamesAlone",
     [](Scene& s) {
       ASSERT_EQ(rename(s.In("freq.txt").c_str(), s.In("FREQ.TXT").c_str()), 0);
       ASSERT_EQ(rename(s.In("freq.bak").c_str(), s.In("FREQ.BAK").c_str()), 0);
     },
     0,
     0,
     {{"job/FREQ.TXT", Sorted}, {"job/FREQ.BAK", Sorted}}},

    // Links: followed when the sysop made them, or to their maker's own file.
    {"LinkChainToTheList",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       WriteWholeFile(s.Out("list.txt"), Unsorted);
       Link("hop", s.In("freq.txt"));
       Link(s.Out("hop"), s.In("hop"));
       Link("list.txt", s.Out("hop"));
     },
     0,
     0,
     {{"out/list.txt", Sorted}, {"job/freq.bak", Sorted}}},
    {"SysopsLinkToAnotherUsersList",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       WriteWholeFile(s.Out("list.txt"), Unsorted);
       Own(s.Out("list.txt"), Owner);
       Link(s.Out("list.txt"), s.In("freq.txt"));
     },
     0,
     0,
     {{"out/list.txt", Sorted}, {"job/freq.bak", Sorted}},
     true},
    // The link is followed, but another user's file never feeds root's list:
    // the copy back refuses it.
    {"UsersLinkToTheirOwnBackup",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       WriteWholeFile(s.Out("theirs.bak"), Victim);
       Own(s.Out("theirs.bak"), Intruder);
       Link(s.Out("theirs.bak"), s.In("freq.bak"), Intruder);
     },
     0,
     0,
     {{"out/theirs.bak", Sorted}},
     true},
    {"BackupLinkOfAnotherUserToAFileElsewhere",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       WriteWholeFile(s.Out("victim.txt"), Victim);
       Own(s.Out("victim.txt"), Owner);
       Link(s.Out("victim.txt"), s.In("freq.bak"), Intruder);
     },
     75,
     101,
     {},
     true},
    {"BackupLinkOfAnotherUserToRootsFile",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       WriteWholeFile(s.Out("victim.txt"), Victim);
       Link(s.Out("victim.txt"), s.In("freq.bak"), Intruder);
     },
     75,
     101,
     {},
     true},
    {"ListLinkOfAnotherUserInAChain",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       WriteWholeFile(s.Out("list.txt"), Unsorted);
       Own(s.Out("list.txt"), Owner);
       Link(s.Out("hop"), s.In("freq.txt"));
       Link("list.txt", s.Out("hop"), Intruder);
     },
     75,
     100,
     {},
     true},

    // Dangling links name the file to create.
    {"DanglingBackupIntoADirectory",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link(s.Out("new.bak"), s.In("freq.bak"));
     },
     0,
     0,
     {{"out/new.bak", Sorted}, {"job/freq.txt", Sorted}}},
    {"DanglingBackupIntoAMissingDirectory",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link(s.Out("gone/new.bak"), s.In("freq.bak"));
     },
     76,
     101,
     {}},
    {"DanglingBackupOfAnotherUser",
     [](Scene& s) {
       Remove(s.In("freq.bak"));
       Link(s.Out("new.bak"), s.In("freq.bak"), Intruder);
     },
     75,
     101,
     {},
     true},
    {"DanglingList",
     [](Scene& s) {
       Remove(s.In("freq.txt"));
       Link(s.Out("list.txt"), s.In("freq.txt"));
     },
     53,
     100,
     {}},
};

class DirectoryRules : public testing::TestWithParam<RuleCase> {};

TEST_P(DirectoryRules, EachRunEndsAsTheRulesSay) {
  const RuleCase& c = GetParam();
  if (c.NeedsRoot && geteuid() != 0) GTEST_SKIP() << "makes other users' files: run as root";
  Scene scene;
  WriteWholeFile(scene.In("freq.txt"), Unsorted);
  WriteWholeFile(scene.In("freq.bak"), OldBackup);
  c.Setup(scene);
  if (testing::Test::HasFatalFailure()) return;
  const auto before = scene.Tree();

  RunOptions options;
  options.WorkingDirectory = scene.Job.Root;
  options.Environment["COMSPEC"] = std::nullopt;
  options.TimeoutSeconds = 10;
  const RunResult result = RunProgram(options);

  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(result.Output, c.Number == 0 ? CompleteScreen : TrapReport(c.Number, c.Line));
  auto expected = before;
  for (const auto& [name, content] : c.Changes) expected[name] = content;
  EXPECT_EQ(scene.Tree(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryRules, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RuleCase>& c) {
                           return std::string(c.param.Name);
                         });

}  // namespace
