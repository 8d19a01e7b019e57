// The command line of command.com: its words and redirections, and the one
// device name it knows.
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

// Whether a name on the command line is NUL (any case), the null device.
bool IsNullDevice(const std::string& name);
