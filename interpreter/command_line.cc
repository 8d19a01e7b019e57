// Splitting the command text into words and redirections.
#include "interpreter/command_line.h"

#include "platform/names.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOperator(char c) { return c == '<' || c == '>'; }

}  // namespace

CommandLine ParseCommandLine(std::string_view text) {
  CommandLine line;
  bool awaitingName = false;
  // Used only while awaitingName is set, and every operator sets both, so this first value never
  // reaches a redirection.
  RedirectionKind pending = RedirectionKind::Output;
  size_t at = 0;
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
      continue;
    }
    if (IsOperator(text[at])) {
      if (awaitingName) line.SyntaxError = true;  // "> >" or "< >": no name between
      if (text[at] == '<') {
        pending = RedirectionKind::Input;
        at += 1;
      } else if (at + 1 < text.size() && text[at + 1] == '>') {
        // The two must touch: ">>>" is an append, then an output operator still awaiting a name,
        // so a syntax error.
        pending = RedirectionKind::Append;
        at += 2;
      } else {
        pending = RedirectionKind::Output;
        at += 1;
      }
      awaitingName = true;
      continue;
    }
    // Neither blank nor operator stands here, so the word is never empty and the loop advances.
    // "COPY A>B C" gives words COPY, A, C and output to B.
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end]) && !IsOperator(text[end])) ++end;
    std::string word(text.substr(at, end - at));
    if (awaitingName) {
      line.Redirections.push_back({pending, std::move(word)});
      awaitingName = false;
    } else {
      line.Words.push_back(std::move(word));
    }
    at = end;
  }
  // Catches an operator that ends the text, as in "COPY A >".
  if (awaitingName) line.SyntaxError = true;
  return line;
}

bool IsNullDevice(const std::string& name) { return SameNameIgnoringCase(name, "NUL"); }
