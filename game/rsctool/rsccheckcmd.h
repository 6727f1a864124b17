#ifndef GAME_RSCTOOL_RSCCHECKCMD_H
#define GAME_RSCTOOL_RSCCHECKCMD_H

#include "game/rsctool/rsccommand.h"

// Checks every text of the file (see rsccheck.h): against the source named
// by --source, a resource file or a PO file's msgids, and against --width
// and --lines. Prints each problem as TEXT_INDEX:LINE: and a count; exit
// status 1 when there is any.
int run_check(const RSCTOOL_ARGS_TYPE& args);

#endif
