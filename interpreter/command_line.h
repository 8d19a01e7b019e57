// The command line of command.com: its words and redirections, and the host
// path that a name on it stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class RedirectionKind { Input, Output, Append };  // <, >, >>

struct Redirection {
  RedirectionKind Kind;
  std::string Name;  // as written
};

struct CommandLine {
  std::vector<std::string> Words;         // the command word, then its parameters
  std::vector<Redirection> Redirections;  // in the order written
  bool SyntaxError = false;               // a redirection operator without a name after it
};

// Splits `text` at blanks and tabs; `<`, `>` and `>>` are operators wherever
// they stand and take the next word as their file name.
CommandLine ParseCommandLine(std::string_view text);

// The host path of a name as the operator wrote it: NUL (any case) is the null
// device, any other name is matched without regard to case. `error` receives
// the errno of a directory listing that failed on the way (0 when none did);
// the path must then not be used, as the file may be there under another case.
std::string HostPath(const std::string& name, int* error = nullptr);
