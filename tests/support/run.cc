// Child processes for the tests: fork, set up the child's world, exec, collect.
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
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
    vars["ASAN_OPTIONS"] = asan + "verify_asan_link_order=0";
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

double Now() {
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
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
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
      kill(-pid, SIGKILL);
      break;
    }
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

std::string SortedRunOutput(int records) {
  std::string out = ScreenPreamble();
  const char phases[] = {'|', '/', '-', '\\'};
  for (int pass = 0; pass < records - 1; ++pass) out += std::string(1, phases[pass % 4]) + "\r\n";
  return out;
}

RunResult WholeJob::Run() const {
  RunResult result = RunProgram(options);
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
