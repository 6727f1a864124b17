#ifndef GAME_RSCTOOL_RSCTOOL_H
#define GAME_RSCTOOL_RSCTOOL_H

#include <string>

// How the companion is put together, and how to add a command:
//
//   rsccommand   the command line: options, parse, help, report
//   rscresource  the resource file: lock, index, texts, the rebuild
//   rscexport    export and import of a directory of text files
//   rscexamine   list, verify and diff
//   rscfind      the search of find and of the editor's filter;
//   rscfindcmd   the find command
//   rscpo        PO files on buffers; rscpocmd   po export and po import
//   rsccheck     the checks of a translation; rsccheckcmd   check
//   rsclinediff  the unified diff of a text's lines
//
// A command is one row of the table in rsctool.cpp and one module with its
// handler, int run_NAME(const RSCTOOL_ARGS_TYPE&), which returns the exit
// status and reports its failures through report(). The row gives the
// parse everything it checks: the count of arguments and what is missing
// when one is left out, the option bits the command accepts, its synopsis
// and its help. A new option is one bit in RSCTOOL_OPTION_TYPE and one row
// of option_names in rsccommand.cpp (with a take function when it takes a
// value). A command that changes the file opens it with
// RESOURCE_TYPE::open(name, true), asks with confirm_rebuild and commits
// with RESOURCE_TYPE::rebuild.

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
