// The terminal under the screen: finding it, its size and cursor, raw writes,
// the give-back on a fatal signal and the key prompt.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/open.h"
#include "platform/process.h"
#include "platform/retry.h"

namespace {

// The terminal, as the handler of SIGINT, SIGTERM and SIGHUP needs it; each is
// set before the handler can see it.
volatile sig_atomic_t ConsoleFd = -1;      // the terminal the screen is on; -1: none
volatile sig_atomic_t ConsoleChanged = 0;  // set once the screen wrote to it
volatile sig_atomic_t RawFd = -1;          // the terminal in raw mode for a read; -1: none
termios RawSaved;                          // the mode to put back on RawFd

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool EnterRawMode(int fd, tcflag_t clearLocal, cc_t minimum) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  RawSaved = mode;
  RawFd = fd;
  mode.c_lflag &= ~clearLocal;
  mode.c_cc[VMIN] = minimum;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    RawFd = -1;
    return false;
  }
  return true;
}

void LeaveRawMode() {
  const int fd = RawFd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &RawSaved);
  RawFd = -1;
}

// Finds the cursor report ESC [ row ; column R in what the terminal sent.
bool ParseCursorReport(std::string_view input, int* row, int* column) {
  for (size_t start = input.rfind("\x1b["); start != std::string_view::npos;
       start = start == 0 ? std::string_view::npos : input.rfind("\x1b[", start - 1)) {
    size_t at = start + 2;
    int numbers[2] = {0, 0};
    bool good = true;
    for (int i = 0; i < 2 && good; ++i) {
      const size_t digits = at;
      while (at < input.size() && input[at] >= '0' && input[at] <= '9' && numbers[i] < 10000) {
        numbers[i] = numbers[i] * 10 + (input[at] - '0');
        ++at;
      }
      const char expected = i == 0 ? ';' : 'R';
      good = at > digits && at < input.size() && input[at] == expected;
      ++at;
    }
    if (good) {
      *row = numbers[0];
      *column = numbers[1];
      return true;
    }
  }
  return false;
}

// Blocks SIGTTOU, putting the mask it replaced into `saved`.
void BlockTerminalStops(sigset_t* saved) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stops, saved);
}

// Whether the program stands in the background of the terminal on `fd`: the
// terminal is its controlling terminal and has another foreground group.
bool InBackgroundOf(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground != getpgrp();
}

void RestoreOnSignal(int signalNumber) {
  const int savedErrno = errno;
  // The terminal is given back also from its background: a mode set or a
  // write there would stop the program, and the signal that ends it would
  // wait for a SIGCONT after that.
  sigset_t saved;
  BlockTerminalStops(&saved);
  if (RawFd >= 0) tcsetattr(RawFd, TCSANOW, &RawSaved);
  if (ConsoleChanged && ConsoleFd >= 0) {
    // One attempt only: the program is ending.
    ssize_t ignored =
        write(ConsoleFd, ConsoleRestoreSequence.data(), ConsoleRestoreSequence.size());
    (void)ignored;
  }
  errno = savedErrno;
  // The handler was reset to the default action on entry and the signal is
  // not blocked in here, so this ends the program as the signal would have.
  raise(signalNumber);
}

}  // namespace

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool TerminalTakesControlSequences() {
  const char* type = getenv("TERM");
  return type != nullptr && *type != '\0' && strcmp(type, "dumb") != 0;
}

bool TerminalTakesColours() {
  const char* noColour = getenv("NO_COLOR");
  return noColour == nullptr || *noColour == '\0';
}

int OpenConsole() {
  if (!StandardOutputIsTerminal()) return -1;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return STDOUT_FILENO;
  // ttyname_r fills the program's own buffer; ttyname would take memory.
  static char name[PATH_MAX];  // off the stack, which may be small
  if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
    const Result<int> opened = OpenAt(AT_FDCWD, name, O_RDWR | O_NOCTTY);
    if (opened.Errno == 0) return opened.Value;
  }
  return STDOUT_FILENO;
}

bool TerminalSize(int fd, int* rows, int* columns) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

bool AskCursorPosition(int fd, int* row, int* column) {
  // A background program that changes the mode of its controlling terminal is
  // stopped by SIGTTOU; another terminal has no foreground for it.
  if (InBackgroundOf(fd)) return false;
  if (!EnterRawMode(fd, ICANON | ECHO, 0)) return false;
  WriteAll(fd, "\x1b[6n");
  // What the terminal sent, in a fixed buffer: the answer comes last, so when
  // keys typed before it fill the buffer, the oldest bytes make room.
  char input[256];
  size_t held = 0;
  bool found = false;
  const double deadline = Now() + 0.25;
  while (!found) {
    const double left = deadline - Now();
    if (left <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;  // waits again, for the time that is left
    if (ready <= 0) break;
    char buffer[64];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    const auto got = static_cast<size_t>(count);
    if (held + got > sizeof input) {
      const size_t dropped = held + got - sizeof input;
      std::memmove(input, input + dropped, held - dropped);
      held -= dropped;
    }
    std::memcpy(input + held, buffer, got);
    held += got;
    found = ParseCursorReport(std::string_view(input, held), row, column);
  }
  LeaveRawMode();
  return found && *row > 0 && *column > 0;
}

void InstallConsoleRestore(int fd) {
  ConsoleFd = fd;
  ConsoleChanged = 0;
  HandleEndingSignals(RestoreOnSignal);
}

void MarkConsoleChanged() { ConsoleChanged = 1; }

int WriteWithoutStopping(int fd, std::string_view bytes) {
  sigset_t saved;
  BlockTerminalStops(&saved);
  const int written = WriteAll(fd, bytes);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return written;
}

bool ConsoleInteractive() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && !InBackgroundOf(STDIN_FILENO);
}

void WaitForKeyPress() {
  const timespec pause{0, 100 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (!EnterRawMode(STDIN_FILENO, ICANON | ECHO | ISIG | IEXTEN, 1)) return;
  // One read takes a whole key, also one that sends several bytes.
  char key[16];
  RetryOnInterrupt([&] { return read(STDIN_FILENO, key, sizeof key); });
  LeaveRawMode();
}
