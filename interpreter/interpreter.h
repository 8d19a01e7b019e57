// Running one command line of command.com: its redirections, then its command.
#pragma once

#include <string_view>

// Runs `text` as one command line and gives the exit status: 0 when the
// command succeeded, 1 otherwise. Messages go to standard output as it stands
// once the line's redirections are in place.
int RunCommandLine(std::string_view text);
