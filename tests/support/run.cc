// Whole runs for the tests: a program started through Launch, fed and read, collected.
#include "tests/support/run.h"

#include "tests/support/launch.h"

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

// Runs programs for the tests and gathers what they wrote and how they ended. RunProgram talks to
// the child over three pipes and RunOnTerminal over a pseudo-terminal with an optional pipe; both
// start it through Launch, close their copies of the child's ends, poll until the outputs end or
// time runs out, and then reap it. Around them are helpers that prepare options, build expected
// texts and read a switch from the environment.
RunResult RunProgram(const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // A session of its own: no controlling terminal, so the screen operations
  // of a redirected run never reach the terminal of whoever runs the tests,
  // and a timeout can end the interpreter child with it.
  const pid_t pid = Launch(options, {in[0], out[1], err[1]}, Session::Own);
  // The child has its own copies by now. A write end left open here would keep the reads below
  // from ever seeing end of file.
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
      // The child leads its own group, so the negative id also kills what it started there;
      // WaitFor below then reaps the child.
      kill(-pid, SIGKILL);
      break;
    }
    // The cast cuts off fractions, so 0.4 ms left would become a poll of 0 and spin; adding 1
    // makes it wait 1 ms.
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
        // A short write continues from `fed` on a later round; a failed one ends the feeding but
        // not the reading.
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
  const Ending ending = WaitFor(pid);
  result.MaxResidentKilobytes = ending.MaxResidentKilobytes;
  result.ExitCode = ending.ExitCode;
  result.Signal = ending.Signal;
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
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return run;
  }
  // Keeps these two out of the program; the copies dup2 makes on 0, 1 and 2 stay open across exec.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  RunOptions onTerminal = options;
  onTerminal.Environment["TERM"] = "xterm";
  onTerminal.Environment["NO_COLOR"] = std::nullopt;
  const pid_t pid =
      Launch(onTerminal, {slave, outputToPipe ? pipeEnds[1] : slave, slave}, Session::OwnTerminal);
  // While the test holds the slave open, reading the master would not fail with EIO when the child
  // is gone.
  close(slave);
  close(pipeEnds[1]);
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
        // poll skips negative descriptors, so a finished source stays in the array without waking
        // the loop.
        sources[i].fd = -1;
        --open;
        continue;
      }
      texts[i]->append(buffer, static_cast<size_t>(count));
    }
  }
  // Its files are closed a moment before it can be waited for.
  Ending ending = WaitFor(pid, open == 0 ? 5 : 0);
  // Recorded before Stop replaces `ending`, whose Ended would be true for a run that had to be
  // killed.
  run.Ended = ending.Ended;
  if (!ending.Ended) ending = Stop(pid);
  close(master);
  close(pipeEnds[0]);
  run.ExitCode = ending.ExitCode;
  return run;
}

std::string SortedRunOutput(int records) {
  std::string out = ScreenPreamble();
  const char phases[] = {'|', '/', '-', '\\'};
  // The four characters repeat, so 6 records give 5 passes and the fifth shows '|' again.
  for (int pass = 0; pass < records - 1; ++pass) out += std::string(1, phases[pass % 4]) + "\r\n";
  return out;
}

RunOptions JobIn(const std::string& directory) {
  RunOptions options;
  options.WorkingDirectory = directory;
  options.Environment["COMSPEC"] = std::nullopt;
  return options;
}

RunResult RunLine(const std::string& directory, const std::string& line) {
  RunOptions options;
  options.Program = COMMAND_COM_BIN;
  options.Arguments = {"/C", line};
  options.WorkingDirectory = directory;
  options.TimeoutSeconds = 10;
  return RunProgram(options);
}

// The expectations do not stop the test, so the result comes back even from a run that failed
// them.
RunResult WholeJob::Run() const {
  RunResult result = RunProgram(options);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
  return result;
}

std::string ScreenPreamble() { return "The Quorvale Sort Program v1.0\r\nSORTING\r\n"; }

// Unset or any other value, the empty one included, means the sample.
bool FullSweep() {
  const char* mode = std::getenv("FREQSORT_SWEEP");
  return mode != nullptr && std::strcmp(mode, "full") == 0;
}
