// The one way the tests start a program: the descriptors, the session, the
// environment and the limits set in the child, then exec.
#include "tests/support/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Starts a test's child process and reports how it ended. Launch builds the environment and
// argument arrays first, forks, and lets the child arrange its session, descriptors, directory and
// limits before exec; the parent gets only the process id back. The caller hands that id to
// WaitFor or Stop, which reap the child and turn its wait status into an Ending. A child can be
// reaped once, so a second wait on the same id yields an Ending with Ended false.
extern char** environ;

namespace {

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) vars[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.Environment) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  if (!options.Preload.empty()) {
    vars["LD_PRELOAD"] = options.Preload;
    // The sanitizer runtime wants to come first; a test shim in front of it is fine.
    std::string asan = vars.count("ASAN_OPTIONS") ? vars["ASAN_OPTIONS"] + ":" : "";
    // Appended after the inherited options, so "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0" and nothing already set is lost.
    vars["ASAN_OPTIONS"] = asan + "verify_asan_link_order=0";
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Soft and hard limit get the same value, so the program cannot raise it again without privilege;
// no value leaves the inherited limit.
void Limit(int resource, const std::optional<long>& bytes) {
  if (!bytes) return;
  const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
  setrlimit(resource, &limit);
}

// In the child: the standard descriptors put in place. Each given one is first
// moved above 2, so that one given as 0, 1 or 2 is not lost to another's dup2.
void PlaceStandard(const std::array<int, 3>& standard, int null) {
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    const int from = standard[i] == NullDevice ? null : standard[i];
    // The copies above 2 carry close-on-exec and vanish at exec, while dup2 clears that flag on 0,
    // 1 and 2. Closed is -2, so it yields -1 here and ends in close below.
    moved[i] = from >= 0 ? fcntl(from, F_DUPFD_CLOEXEC, 3) : -1;
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] >= 0) {
      dup2(moved[i], i);
    } else {
      close(i);
    }
  }
}

Ending EndingOf(int status, const rusage& usage) {
  Ending ending;
  ending.Ended = true;
  ending.MaxResidentKilobytes = usage.ru_maxrss;
  if (WIFEXITED(status)) ending.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.Signal = WTERMSIG(status);
  return ending;
}

}  // namespace

pid_t Launch(const RunOptions& options, std::array<int, 3> standard, Session session) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options.Program};
  args.insert(args.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("/dev/null cannot be opened");

  const pid_t pid = fork();
  if (pid < 0) {
    close(null);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (session != Session::Same) setsid();
    PlaceStandard(standard, null);
    // Needs both steps before it: setsid makes the child a session leader without a terminal, and
    // PlaceStandard puts the terminal on descriptor 0.
    if (session == Session::OwnTerminal) ioctl(0, TIOCSCTTY, 0);
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) {
      _exit(126);
    }
    Limit(RLIMIT_FSIZE, options.FileSizeLimit);
    Limit(RLIMIT_AS, options.AddressSpaceLimit);
    // An ignored signal stays ignored across exec, so a test that ignores SIGPIPE would otherwise
    // pass that on.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(null);
  return pid;
}

Ending WaitFor(pid_t pid, double seconds) {
  int status = 0;
  rusage usage{};
  if (seconds < 0) {
    while (wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) return {};
    }
    return EndingOf(status, usage);
  }
  const double until = Now() + seconds;
  for (;;) {
    const pid_t reaped = wait4(pid, &status, WNOHANG, &usage);
    if (reaped == pid) return EndingOf(status, usage);
    if (reaped < 0 && errno != EINTR) return {};
    // Checked after the wait, so zero seconds still makes one attempt.
    if (Now() >= until) return {};
    const timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

Ending Stop(pid_t pid, int signal, bool group) {
  // A negative id addresses the process group of that number.
  kill(group ? -pid : pid, signal);
  return WaitFor(pid);
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
