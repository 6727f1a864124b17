#ifndef GAME_RSCTOOL_RSCPOIMPORT_H
#define GAME_RSCTOOL_RSCPOIMPORT_H

#include "game/rsctool/rsccommand.h"

// The gettext round trip, back in: a translated PO file (made from what po
// export, rscpoexport.h, wrote) as one rebuild.

// Reads the PO file named by the argument, checks every entry, works out
// which texts change (see po_outcome), prints the plan (--show: the changed
// lines), asks once (unless --yes) and rebuilds; --dry-run stops after the
// plan. Any fault, and any conflict unless --on-conflict settles it, changes
// nothing. Returns the exit status.
int run_po_import(const RSCTOOL_ARGS_TYPE& args);

#endif
