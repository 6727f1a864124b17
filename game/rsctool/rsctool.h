#ifndef GAME_RSCTOOL_RSCTOOL_H
#define GAME_RSCTOOL_RSCTOOL_H

#include <string>

// How the companion is put together and how to add a command:
// docs/ARCHITECTURE.md, "Layers" and "Adding a command to rsctool".

// The companion for work on the whole text resource file: list, verify,
// export, import and diff. Returns the exit status: 0 on success, 1 on a
// failure (an unsound file for verify, differences for diff), 2 on a usage
// error. Reports go to standard output, errors to standard error prefixed
// with the program's name.
int rsctool_main(int argc, char** argv);

// Tests only: error lines go into this text instead of standard error; null
// restores standard error.
void set_rsctool_error_sink(std::string* sink);

// Tests only: the table of every command, which the tests hold the help and
// the manual page to.
struct RSCTOOL_COMMANDS_TYPE;
const RSCTOOL_COMMANDS_TYPE& rsctool_commands();

#endif
