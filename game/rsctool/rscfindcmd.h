#ifndef GAME_RSCTOOL_RSCFINDCMD_H
#define GAME_RSCTOOL_RSCFINDCMD_H

#include "game/rsctool/rsccommand.h"

// find PHRASE: every match of the phrase in the texts of the file, in file
// order, each with its text index, line and column and the line with the
// match marked (--json: an array of the same). Reads each text once.
// exit_success when a text holds a match, exit_failure when none does or
// the file cannot be read, exit_usage for a phrase that cannot be searched.
int run_find(const RSCTOOL_ARGS_TYPE& args);

#endif
