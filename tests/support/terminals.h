// Terminals for tests: a socket pair that keeps each write as one message, a
// pseudo-terminal, and a child process on either.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

// A terminal that keeps each write as one message.
class Capture {
 public:
  Capture() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, Ends), 0); }
  ~Capture() {
    close(Ends[0]);
    close(Ends[1]);
  }
  int TerminalFd() const { return Ends[0]; }

  // The writes that arrived since the last call.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    char buffer[65536];
    for (;;) {
      const ssize_t count = recv(Ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (count < 0) break;
      writes.emplace_back(buffer, static_cast<size_t>(count));
    }
    return writes;
  }
  // The one write since the last call.
  std::string One() {
    const std::vector<std::string> writes = Writes();
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? "" : writes.back();
  }

 private:
  int Ends[2] = {-1, -1};
};

// A pseudo-terminal: the test holds the master side.
struct Pty {
  Pty() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    EXPECT_EQ(grantpt(Master), 0);
    EXPECT_EQ(unlockpt(Master), 0);
    Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    EXPECT_GE(Slave, 0);
  }
  ~Pty() {
    close(Slave);
    close(Master);
  }
  // What the slave side wrote so far.
  std::string Drain() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd wait{Master, POLLIN, 0};
      if (poll(&wait, 1, 0) <= 0) break;
      const ssize_t count = read(Master, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<size_t>(count));
    }
    return out;
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(Slave, &mode);
    return mode;
  }
  // Waits until the slave side has left canonical mode.
  bool WaitForRawMode() const {
    for (int i = 0; i < 2000; ++i) {
      if ((Mode().c_lflag & ICANON) == 0) return true;
      const timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    return false;
  }
  int Master = -1, Slave = -1;
};

// Runs `child` in a child process of its own session whose standard input and
// output are `fd`; returns its process id.
template <typename Child>
pid_t StartChild(int fd, Child child) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(fd, 0);
    dup2(fd, 1);
    child();
    _exit(0);
  }
  return pid;
}

inline int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}
