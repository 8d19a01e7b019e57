// Whole runs in directories as a hostile or careless host leaves them: the two
// names leading to links, devices, FIFOs, sockets, case twins and files
// elsewhere. Each run must end in bounded time with its exact report (or none),
// and leave the job's directory and the one outside exactly as the rules say,
// byte for byte, with nothing left over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/trace.h"

namespace {

const std::string OldBackup = AsRecord(ListLine("Last night", "1"));
const std::string Victim = "a file that is nobody's backup\r\n";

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
  // "job/NAME" and "out/NAME" name the entry in either directory; any other
  // text stays as it is (a link's text).
  std::string At(const std::string& name) const {
    if (name.rfind("job/", 0) == 0) return Job.Path(name.substr(4));
    if (name.rfind("out/", 0) == 0) return Outside.Path(name.substr(4));
    return name;
  }
  // Both directories, the job's names as "job/NAME", the others as "out/NAME".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& [name, content] : TreeOf(Job.Root)) tree["job/" + name] = content;
    for (const auto& [name, content] : TreeOf(Outside.Root)) tree["out/" + name] = content;
    return tree;
  }
};

// One step of a case's set-up, after freq.txt (ThreeStations) and freq.bak
// (OldBackup) are written. Each step that makes an entry first removes what
// stands at that name.
using Step = std::function<void(Scene&)>;

void Clear(const std::string& path) {
  if (FileExists(path)) {
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
  }
}

Step LinkAt(std::string name, std::string target, uid_t owner = geteuid()) {
  return [=](Scene& s) {
    Clear(s.At(name));
    MakeLink(s.At(target), s.At(name), owner);
  };
}
// `links` symbolic links in a row from `name`, through job/hop1, job/hop2, ...,
// the last one to `target`.
Step Chain(std::string name, int links, std::string target) {
  return [=](Scene& s) {
    Clear(s.At(name));
    for (int link = 0; link < links; ++link) {
      const std::string at = link == 0 ? s.At(name) : s.Job.Path("hop" + std::to_string(link));
      MakeLink(link + 1 == links ? s.At(target) : "hop" + std::to_string(link + 1), at);
    }
  };
}
Step FileAt(std::string name, std::string content, uid_t owner = geteuid()) {
  return [=](Scene& s) {
    Clear(s.At(name));
    WriteWholeFile(s.At(name), content);
    if (owner != geteuid()) {
      ASSERT_EQ(chown(s.At(name).c_str(), owner, owner), 0) << name;
    }
  };
}
// The three stations at `name`, owned by `owner`.
Step ListAt(std::string name, uid_t owner = geteuid()) {
  return FileAt(name, ThreeStations(), owner);
}

// A link at `name` to a device made outside, as out/device.
Step DeviceLinkAt(std::string name, Device device) {
  return [=](Scene& s) {
    MakeDevice(s.At("out/device"), device);
    Clear(s.At(name));
    MakeLink(s.At("out/device"), s.At(name));
  };
}
Step FifoAt(std::string name) {
  return [=](Scene& s) {
    Clear(s.At(name));
    ASSERT_EQ(mkfifo(s.At(name).c_str(), 0644), 0);
  };
}
// A FIFO with a writer and data waiting in it, open in this process for the run.
Step FedFifoAt(std::string name) {
  return [=](Scene& s) {
    Clear(s.At(name));
    ASSERT_EQ(mkfifo(s.At(name).c_str(), 0644), 0);
    const int fd = open(s.At(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string& list = ThreeStations();
    ASSERT_EQ(write(fd, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    s.Held.push_back(fd);
  };
}
Step SocketAt(std::string name) {
  return [=](Scene& s) {
    Clear(s.At(name));
    MakeSocket(s.At(name));
  };
}
Step DirectoryAt(std::string name) {
  return [=](Scene& s) {
    Clear(s.At(name));
    ASSERT_EQ(mkdir(s.At(name).c_str(), 0755), 0);
  };
}
Step HardLinkAt(std::string name, std::string target) {
  return [=](Scene& s) {
    Clear(s.At(name));
    ASSERT_EQ(link(s.At(target).c_str(), s.At(name).c_str()), 0);
  };
}
Step ModeAt(std::string name, mode_t mode) {
  return [=](Scene& s) { ASSERT_EQ(chmod(s.At(name).c_str(), mode), 0) << name; };
}
Step Renamed(std::string from, std::string to) {
  return [=](Scene& s) { ASSERT_EQ(rename(s.At(from).c_str(), s.At(to).c_str()), 0); };
}

// What a case needs beyond the test's own rights.
enum class Needs { Nothing, Root, Devices };

// How a run ends: its report (0: a complete run) and what it changes ("job/NAME",
// "out/NAME"); a report changes nothing.
struct Ending {
  int Number = 0, Line = 0;
  std::map<std::string, std::string> Changes;
};

// A complete run: the list (or where freq.txt leads) and the backup (or where
// freq.bak leads) both hold the sorted list.
Ending Sorts(std::string list = "job/freq.txt", std::string backup = "job/freq.bak") {
  return {0, 0, {{list, ThreeStationsSorted()}, {backup, ThreeStationsSorted()}}};
}
Ending Reports(int number, int line) { return {number, line, {}}; }

struct RuleCase {
  const char* Name;
  std::vector<Step> Setup;
  Ending Ends;
  Needs Requires = Needs::Nothing;  // Root: makes other users' links or files
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.Name; }

const Needs Root = Needs::Root, Devices = Needs::Devices;
const std::string Txt = "job/freq.txt", Bak = "job/freq.bak", List = "out/list.txt";
const Ending ListRefused = Reports(75, 100), BackupRefused = Reports(75, 101);

// A case a line:
// clang-format off
const RuleCase Cases[] = {
    {"NothingInTheWay",                          {},                                  Sorts()},

    // What the backup may not be.
    {"DanglingBackupLinkToTheListInCapitals",    {LinkAt(Bak, "FREQ.TXT")},           BackupRefused},
    {"DanglingBackupLinkToItsOwnNameInCapitals", {LinkAt(Bak, "FREQ.BAK")},           BackupRefused},
    {"BackupLinkToANullDevice",                  {DeviceLinkAt(Bak, Device::Null)},   BackupRefused, Devices},
    {"BackupLinkToAZeroDevice",                  {DeviceLinkAt(Bak, Device::Zero)},   BackupRefused, Devices},
    {"BackupIsAFifo",                            {FifoAt(Bak)},                       BackupRefused},
    {"BackupIsASocket",                          {SocketAt(Bak)},                     BackupRefused},
    {"BackupIsADirectory",                       {DirectoryAt(Bak)},                  BackupRefused},
    {"BackupLinkToTheList",                      {LinkAt(Bak, "freq.txt")},           BackupRefused},
    {"BackupHardLinkToTheList",                  {HardLinkAt(Bak, Txt)},              BackupRefused},
    {"BackupLinkInALoop",                        {LinkAt(Bak, "freq.bak")},           BackupRefused},

    // Whose the backup may be: the running user's, root's or the list owner's.
    {"BackupOfAnotherUser",                      {FileAt(Bak, OldBackup, Intruder)},  BackupRefused, Root},
    {"BackupOfTheListsOwner",                    {ListAt(Txt, Owner), FileAt(Bak, OldBackup, Owner)}, Sorts(), Root},

    // A hard-linked backup is made anew: the other names keep their bytes.
    {"BackupHardLinkedToASnapshot",              {HardLinkAt("out/freq.bak", Bak)},   Sorts()},
    {"BackupHardLinkedToARootOnlyFile", {FileAt("out/secret", Victim), ModeAt("out/secret", 0600), HardLinkAt(Bak, "out/secret")}, Sorts()},

    // What the list may not be.
    {"ListIsAFifo",                              {FifoAt(Txt)},                       ListRefused},
    {"ListIsAFedFifo",                           {FedFifoAt(Txt)},                    ListRefused},
    {"ListLinkToAZeroDevice",                    {DeviceLinkAt(Txt, Device::Zero)},   ListRefused, Devices},
    {"ListIsADirectory",                         {DirectoryAt(Txt)},                  ListRefused},

    // Names that match more than one entry without regard to case.
    {"BackupBesideAnOldCapitalBackup",           {FileAt("job/FREQ.BAK", "stale\r\n")}, BackupRefused},
    {"ListBesideACapitalTwin",                   {FileAt("job/FREQ.TXT", "other\r\n")}, ListRefused},
    {"ListBesideAMixedCaseTwin",                 {FileAt("job/Freq.Txt", "other\r\n")}, ListRefused},
    {"CapitalNamesAlone", {Renamed(Txt, "job/FREQ.TXT"), Renamed(Bak, "job/FREQ.BAK")}, Sorts("job/FREQ.TXT", "job/FREQ.BAK")},

    // Links: followed when the sysop made them, or to their maker's own file;
    // 40 of them at most.
    {"LinkChainToTheList",      {ListAt(List), LinkAt(Txt, "hop"), LinkAt("job/hop", "out/hop"), LinkAt("out/hop", "list.txt")}, Sorts(List)},
    {"FortyLinksToTheList",                      {ListAt(List), Chain(Txt, 40, List)}, Sorts(List)},
    {"FortyOneLinksToTheList",                   {ListAt(List), Chain(Txt, 41, List)}, ListRefused},
    {"SysopsLinkToAnotherUsersList",             {ListAt(List, Owner), LinkAt(Txt, List)}, Sorts(List), Root},
    // A link may be followed and still lead to a backup that is not the job's.
    {"UsersLinkToTheirOwnBackup",   {FileAt("out/theirs", Victim, Intruder), LinkAt(Bak, "out/theirs", Intruder)}, BackupRefused, Root},
    {"BackupLinkOfAnotherUserToAFileElsewhere",  {FileAt("out/victim", Victim, Owner), LinkAt(Bak, "out/victim", Intruder)}, BackupRefused, Root},
    {"BackupLinkOfAnotherUserToRootsFile",       {FileAt("out/victim", Victim), LinkAt(Bak, "out/victim", Intruder)}, BackupRefused, Root},
    {"ListLinkOfAnotherUserInAChain", {ListAt(List, Owner), LinkAt(Txt, "out/hop"), LinkAt("out/hop", "list.txt", Intruder)}, ListRefused, Root},

    // Dangling links name the file to create; whose link it is counts before
    // where it leads.
    {"DanglingBackupIntoADirectory",             {LinkAt(Bak, "out/new.bak")},        Sorts(Txt, "out/new.bak")},
    {"DanglingBackupIntoAMissingDirectory",      {LinkAt(Bak, "out/gone/new.bak")},   Reports(76, 101)},
    {"DanglingBackupOfAnotherUser",              {LinkAt(Bak, "out/new.bak", Intruder)}, BackupRefused, Root},
    {"DanglingBackupOfAnotherUserIntoAMissingDirectory", {LinkAt(Bak, "out/gone/new.bak", Intruder)}, BackupRefused, Root},
    {"DanglingList",                             {LinkAt(Txt, List)},                 Reports(53, 100)},
};
// clang-format on

class DirectoryRules : public testing::TestWithParam<RuleCase> {};

TEST_P(DirectoryRules, EachRunEndsAsTheRulesSay) {
  const RuleCase& c = GetParam();
  if (c.Requires == Needs::Root && geteuid() != 0)
    GTEST_SKIP() << "makes other users' files: run as root";
  if (c.Requires == Needs::Devices && !CanMakeDevices())
    GTEST_SKIP() << "makes a device in its scratch directory: needs root and mknod";
  Scene scene;
  WriteWholeFile(scene.At("job/freq.txt"), ThreeStations());
  WriteWholeFile(scene.At("job/freq.bak"), OldBackup);
  for (const Step& step : c.Setup) {
    step(scene);
    if (testing::Test::HasFatalFailure()) return;
  }
  const auto before = scene.Tree();

  RunOptions options = JobIn(scene.Job.Root);
  options.TimeoutSeconds = 10;
  const RunResult result = RunProgram(options);

  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);
  // A report is told on standard error, naming a file of one of the two
  // directories.
  EXPECT_EQ(TraceProblem(result.Errors, result.Output), "");
  if (c.Ends.Number != 0) {
    char job[PATH_MAX], outside[PATH_MAX];
    ASSERT_NE(realpath(scene.Job.Root.c_str(), job), nullptr);
    ASSERT_NE(realpath(scene.Outside.Root.c_str(), outside), nullptr);
    EXPECT_TRUE(result.Errors.find(std::string(": ") + job + "/") != std::string::npos ||
                result.Errors.find(std::string(": ") + outside + "/") != std::string::npos)
        << result.Errors;
  }
  // The whole screen comes before a report of the copy back (line 3).
  std::string output =
      c.Ends.Number == 0 || c.Ends.Line == 3 ? ScreenPreamble() + "|\r\n/\r\n" : "";
  if (c.Ends.Number != 0) output += TrapReport(c.Ends.Number, c.Ends.Line);
  EXPECT_EQ(result.Output, output);
  auto expected = before;
  for (const auto& [name, content] : c.Ends.Changes) expected[name] = content;
  EXPECT_EQ(scene.Tree(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryRules, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RuleCase>& c) {
                           return std::string(c.param.Name);
                         });

}  // namespace
