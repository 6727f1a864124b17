#ifndef GAME_RSCTOOL_RSCEXAMINE_H
#define GAME_RSCTOOL_RSCEXAMINE_H

#include "game/rsctool/rsccommand.h"

// The commands that read the resource file and change nothing. Each takes
// the parsed arguments and returns the exit status.

// One row per index entry with the start of its text; also on a damaged
// file, with a warning that counts its problems.
int run_list(const RSCTOOL_ARGS_TYPE& args);

// Every structural problem with its place; exit_failure when there is one.
int run_verify(const RSCTOOL_ARGS_TYPE& args);

// The texts that differ from those of the resource file named by the
// argument; exit_failure when any do.
int run_diff(const RSCTOOL_ARGS_TYPE& args);

#endif
