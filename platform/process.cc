// Signal settings and the command interpreter child, on POSIX.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/find.h"
#include "platform/open.h"
#include "platform/retry.h"

extern char** environ;

namespace {

// How the last interpreter ended, as waitpid told it.
int InterpreterStatus = 0;

// The handling of SIGXFSZ and SIGPIPE that IgnoreFileSizeAndPipeSignals found,
// and whether it is the one to put back.
struct sigaction SavedFileSize;
struct sigaction SavedPipe;
bool SettingsTaken = false;

void Ignore(int signal, struct sigaction* saved) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, saved);
}

// File actions that hand `inherited` on to the child: a dup2 onto itself
// clears close-on-exec for the child alone. The file actions take a little
// memory; without it the start fails with ENOMEM. Returns 0 with `actions`
// ready, or the errno with nothing left to destroy.
int PassOn(posix_spawn_file_actions_t& actions, std::span<const int> inherited) {
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
  for (int descriptor : inherited) {
    if (int error = posix_spawn_file_actions_adddup2(&actions, descriptor, descriptor);
        error != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return error;
    }
  }
  return 0;
}

}  // namespace

void IgnoreFileSizeAndPipeSignals() {
  Ignore(SIGXFSZ, &SavedFileSize);
  Ignore(SIGPIPE, &SavedPipe);
  SettingsTaken = true;
}

void LetFileSizeLimitFailWrites() { Ignore(SIGXFSZ, nullptr); }

void HandleEndingSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

void RestoreFileSizeAndPipeSignals() {
  if (!SettingsTaken) return;
  sigaction(SIGXFSZ, &SavedFileSize, nullptr);
  sigaction(SIGPIPE, &SavedPipe, nullptr);
  SettingsTaken = false;
}

int FindInterpreter(std::string& path) {
  constexpr std::string_view Prefix = "COMSPEC=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, Prefix.data(), Prefix.size()) == 0) {
      path = *entry + Prefix.size();
      return 0;
    }
  }
  // The default, "\COMMAND.COM" of the current drive, is the interpreter built
  // beside this program.
  static char self[PATH_MAX];  // off the stack, which may be small
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // Without its own directory there is none: the empty path starts nothing,
  // where a bare name would start a file of that name in the current directory.
  if (length <= 0) {
    path.clear();
    return 0;
  }
  std::string directory(self, static_cast<size_t>(length));
  directory.erase(directory.rfind('/') + 1);
  // The single entry there named command.com in any case; with none, with two
  // (command.com and COMMAND.COM) or with a directory that cannot be listed,
  // there is no interpreter to start.
  path.clear();
  const Result<int> opened = OpenAt(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY);
  if (opened.Errno != 0) return opened.Errno == ENOMEM ? ENOMEM : 0;
  const int at = opened.Value;
  std::string entry;
  const int listing = MatchEntry(at, "COMMAND.COM", entry);
  close(at);
  if (listing == ENOMEM) return ENOMEM;
  if (listing == 0 && !entry.empty()) path = directory + entry;
  return 0;
}

int RunInterpreter(const std::string& interpreter, const std::string& command,
                   std::span<const int> inherited, char* const* environment) {
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes); error != 0) return error;
  // The child gets the signal handling it would have had without this
  // program: the exec resets the program's handlers by itself, a signal ignored
  // since before the start (nohup) stays ignored, and the two signals the
  // program ignores get the handling they had.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  if (SavedFileSize.sa_handler != SIG_IGN) sigaddset(&defaults, SIGXFSZ);
  if (SavedPipe.sa_handler != SIG_IGN) sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  if (int error = PassOn(actions, inherited); error != 0) {
    posix_spawnattr_destroy(&attributes);
    return error;
  }

  // posix_spawn takes the arguments as char* but leaves them as they are.
  char slashC[] = "/C";
  char* argv[] = {const_cast<char*>(interpreter.c_str()), slashC,
                  const_cast<char*>(command.c_str()), nullptr};
  pid_t child = 0;
  const int error =
      posix_spawn(&child, interpreter.c_str(), &actions, &attributes, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;
  int status = 0;
  RetryOnInterrupt([&] { return waitpid(child, &status, 0); });
  InterpreterStatus = status;
  return 0;
}

bool InterpreterFailed(int& exitStatus, int& signalNumber) {
  exitStatus = WIFEXITED(InterpreterStatus) ? WEXITSTATUS(InterpreterStatus) : 0;
  signalNumber = WIFSIGNALED(InterpreterStatus) ? WTERMSIG(InterpreterStatus) : 0;
  return exitStatus != 0 || signalNumber != 0;
}
