#ifndef GAME_RSCTOOL_RSCCHECKCMD_H
#define GAME_RSCTOOL_RSCCHECKCMD_H

#include "game/rsctool/rsccommand.h"

// Checks every text of the file (see rsccheck.h): against the source named
// by --source, a resource file or a PO file's msgids (with the limits and
// flags of its entries), and against --width and --lines. Prints each
// problem as TEXT_INDEX:LINE: and a count. With a PO file named, checks
// each translated entry's msgstr against its msgid instead and prints each
// problem as FILE:LINE:COLUMN:. Exit status 0 with none, 1 with any, 2 when
// a file cannot be read.
int run_check(const RSCTOOL_ARGS_TYPE& args);

#endif
