// Child processes for the tests: fork, set up the child's world, exec, collect.
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Starts a program in a forked child, gives it the directory, environment, limits and descriptors
// a test asks for, and gathers its output and exit status. One runner connects the child through
// three pipes under a deadline, the other through a pseudo-terminal with an optional pipe for
// standard output. In both, the settings are applied between fork and exec, so the test process
// keeps its own. The parent polls its sources together, so a child that fills one of them is not
// left blocked while the other is read. The remaining functions build the expected screen texts or
// check a whole run.
extern char** environ;

namespace {

// Merges through a map, so a later setting replaces an earlier one of the same name: first the
// inherited variables, then the options, then the preload.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // Only the first '=' separates name and value, so "A=b=c" gives A the value "b=c".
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
    // Existing options are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    vars["ASAN_OPTIONS"] = asan + "verify_asan_link_order=0";
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

double Now() {
  // The monotonic clock keeps a change of the system time from moving a deadline.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  // These pointers, and those in argv below, point into the strings of env and args, so neither
  // vector may change before the exec.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options.Program};
  args.insert(args.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own: no controlling terminal, so the screen operations
    // of a redirected run never reach the terminal of whoever runs the tests,
    // and a timeout can end the interpreter child with it.
    setsid();
    // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive the exec while
    // the original pipe ends close. A surviving in[1] would keep the child from seeing the end of
    // its own input.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0)
      _exit(126);
    if (options.FileSizeLimit) {
      rlimit limit{static_cast<rlim_t>(*options.FileSizeLimit),
                   static_cast<rlim_t>(*options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.AddressSpaceLimit) {
      rlimit limit{static_cast<rlim_t>(*options.AddressSpaceLimit),
                   static_cast<rlim_t>(*options.AddressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // An ignored signal stays ignored across exec, so the default is restored in case the test
    // process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held a write end of out or err, reading it would never come to an end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  RunResult result;
  size_t fed = 0;
  int inFd = in[1];
  if (options.StandardInput.empty()) {
    close(inFd);
    inFd = -1;
  }
  const double deadline = Now() + options.TimeoutSeconds;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    if (outOpen) fds[count++] = {out[0], POLLIN, 0};
    if (errOpen) fds[count++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    const double left = deadline - Now();
    if (left <= 0) {
      result.TimedOut = true;
      // The negative number addresses the process group, which setsid gave the child's own pid.
      kill(-pid, SIGKILL);
      break;
    }
    // The added millisecond keeps a short remainder from becoming a zero timeout: 0.0004 s left
    // gives 0 + 1 = 1 ms. After EINTR the revents are still 0, so the loop below skips each entry.
    if (poll(fds, static_cast<nfds_t>(count), static_cast<int>(left * 1000) + 1) < 0 &&
        errno != EINTR) {
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t n =
            write(inFd, options.StandardInput.data() + fed, options.StandardInput.size() - fed);
        if (n > 0) fed += static_cast<size_t>(n);
        // Closing tells the child its input has ended; a failed write also stops the feeding, but
        // output is still collected.
        if (n < 0 || fed == options.StandardInput.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out[0] ? result.Output : result.Errors;
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, not a total over the children run so far.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.MaxResidentKilobytes = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

std::string TrapReport(int errorNumber, int errorLine) {
  return "We Have Encountered an ERROR #  " + std::to_string(errorNumber) + "\r\n" + "IN Line #  " +
         std::to_string(errorLine) + "\r\n" + "PLEASE REPORT THESE TO YOUR SYSOP!\r\n";
}

TerminalRun RunOnTerminal(const RunOptions& options, bool outputToPipe) {
  TerminalRun run;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  // forkpty makes the child a session leader with the new terminal as its controlling terminal and
  // as descriptors 0, 1 and 2.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (outputToPipe) dup2(pipeEnds[1], 1);
    if (chdir(options.WorkingDirectory.c_str()) != 0) _exit(127);
    // Set before the options are applied, so a test can still choose another TERM or set NO_COLOR.
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    for (const auto& [name, value] : options.Environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (!options.Preload.empty()) {
      setenv("LD_PRELOAD", options.Preload.c_str(), 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    }
    if (options.FileSizeLimit) {
      const rlimit limit = {static_cast<rlim_t>(*options.FileSizeLimit),
                            static_cast<rlim_t>(*options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv = {const_cast<char*>(FREQSORT_BIN)};
    for (const std::string& argument : options.Arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's write end closed, the pipe ends when the child's side does: at the exec if
  // output stays on the terminal, otherwise when the last holder of standard output closes it.
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    return run;
  }
  // Until both the terminal (EIO once its last user is gone) and the pipe end,
  // or nothing comes for five seconds: a run that waits for a key never ends.
  pollfd sources[2] = {{master, POLLIN, 0}, {pipeEnds[0], POLLIN, 0}};
  std::string* texts[2] = {&run.Terminal, &run.Pipe};
  int open = 2;
  while (open > 0 && poll(sources, 2, 5000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (sources[i].fd < 0 || sources[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(sources[i].fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        // poll skips a negative descriptor, so a finished source stays in the array and texts
        // keeps matching by index.
        sources[i].fd = -1;
        --open;
        continue;
      }
      texts[i]->append(buffer, static_cast<size_t>(count));
    }
  }
  // Its files are closed a moment before it can be waited for.
  int status = 0;
  // With both sources ended this waits up to 500 times 10 ms, about five seconds. Otherwise the
  // tries run without a pause, and a child still running is killed below with Ended left false.
  for (int tries = 0; tries < 500 && !run.Ended; ++tries) {
    run.Ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!run.Ended && open == 0) usleep(10 * 1000);
  }
  if (!run.Ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  close(pipeEnds[0]);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string SortedRunOutput(int records) {
  std::string out = ScreenPreamble();
  const char phases[] = {'|', '/', '-', '\\'};
  for (int pass = 0; pass < records - 1; ++pass) out += std::string(1, phases[pass % 4]) + "\r\n";
  return out;
}

RunResult WholeJob::Run() const {
  RunResult result = RunProgram(options);
  // These expectations do not stop the test, so the caller still gets the result to examine.
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
  return result;
}

std::string ScreenPreamble() { return "The Quorvale Sort Program v1.0\r\nSORTING\r\n"; }

bool FullSweep() {
  const char* mode = std::getenv("FREQSORT_SWEEP");
  return mode != nullptr && std::strcmp(mode, "full") == 0;
}
