#ifndef GAME_RSCTOOL_RSCEXPORT_H
#define GAME_RSCTOOL_RSCEXPORT_H

#include "game/rsctool/rsccommand.h"

// The directory round trip: one text file per text and a manifest out, and
// back in as one rebuild. Each takes the parsed arguments and returns the
// exit status.

// Writes the texts and, last, the manifest into an existing directory.
int run_export(const RSCTOOL_ARGS_TYPE& args);

// Compares the directory with the file, prints the plan, asks once (unless
// --yes) and rebuilds; --dry-run stops after the plan.
int run_import(const RSCTOOL_ARGS_TYPE& args);

#endif
