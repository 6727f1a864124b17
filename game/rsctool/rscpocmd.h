#ifndef GAME_RSCTOOL_RSCPOCMD_H
#define GAME_RSCTOOL_RSCPOCMD_H

#include <string>

#include "game/rsclib/rscpo.h"
#include "game/rsctool/rsccommand.h"

// The gettext round trip: every text out as one PO file (a template, or with
// --translation the texts of a translated file beside their sources), and a
// translated PO file back in as one rebuild. Each takes the parsed
// arguments and returns the exit status.

// Writes the PO file named by the argument; an existing one only with
// --force.
int run_po_export(const RSCTOOL_ARGS_TYPE& args);

// Reads the PO file named by the argument, checks every entry, works out
// which texts change (see po_outcome), prints the plan (--show: the changed
// lines), asks once (unless --yes) and rebuilds; --dry-run stops after the
// plan. Any fault, and any conflict unless --on-conflict settles it, changes
// nothing.
int run_po_import(const RSCTOOL_ARGS_TYPE& args);

#endif
