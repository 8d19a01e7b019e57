// Process services: the program's own signal settings, and the command interpreter as a child.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Ignores SIGXFSZ (a file-size limit shows as a full disk, not a killed program)
// and SIGPIPE (a closed pipe on standard output is a failed write), keeping the
// previous handling for RestoreFileSizeAndPipeSignals.
void IgnoreFileSizeAndPipeSignals();

// Puts back the signal handling that IgnoreFileSizeAndPipeSignals found.
void RestoreFileSizeAndPipeSignals();

// Ignores SIGXFSZ alone, with nothing to put back: a file-size limit fails the
// write that passes it (EFBIG) instead of ending the process, so that a copy
// under the limit still removes its temporary file. Called once, at the start.
void LetFileSizeLimitFailWrites();

// Installs `handler` for SIGINT, SIGTERM and SIGHUP, the signals that end a
// program from outside. The handler is reset to the default action on entry
// and the signal is not blocked in it, so that raising the signal again ends
// the program as the signal would have. A signal ignored since the start
// (nohup, a background job of a script) stays ignored: it must not end a job.
void HandleEndingSignals(void (*handler)(int));

// The interpreter's host path, into `path`: the value of the first environment
// entry that begins with exactly "COMSPEC=", else command.com (any case) in the
// directory of the running executable, symbolic links resolved. "" when there
// is no COMSPEC and that directory cannot be found (no /proc/self/exe): the
// interpreter is never looked for anywhere else, the current directory least.
// Returns 0, or ENOMEM when the system had no memory to list that directory.
// The path takes memory: without it, std::bad_alloc.
int FindInterpreter(std::string& path);

// Starts `interpreter` with argv {interpreter, "/C", command}, the
// environment `environment` (ended by a null pointer), the program's standard
// files, the descriptors `inherited` (the job's
// directory locks, platform/locks.h) and the signal handling found at the
// program's start, and waits for it to end. Takes no memory of its own.
// Returns 0 when it ran (whatever its exit status), else the errno of the
// failed start.
int RunInterpreter(const std::string& interpreter, const std::string& command,
                   std::span<const int> inherited, char* const* environment);

// Whether the interpreter that RunInterpreter last ran ended with an exit
// status other than 0 (into `exitStatus`) or by a signal (`signalNumber`).
bool InterpreterFailed(int& exitStatus, int& signalNumber);
