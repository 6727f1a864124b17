#ifndef GAME_RSCTOOL_RSCPOEXPORT_H
#define GAME_RSCTOOL_RSCPOEXPORT_H

#include "game/rsctool/rsccommand.h"

// The gettext round trip, out: every text as one PO file (a template, or
// with --translation the texts of a translated file beside their sources).
// po import (rscpoimport.h) takes it back.

// Writes the PO file named by the argument; an existing one only with
// --force. Returns the exit status.
int run_po_export(const RSCTOOL_ARGS_TYPE& args);

// po reuse IN OUT: IN with its untranslated entries filled from translated
// ones of the same source (rscporeuse.h), fuzzy unless --not-fuzzy, written
// to OUT (an existing one only with --force; - standard output). Returns
// the exit status.
int run_po_reuse(const RSCTOOL_ARGS_TYPE& args);

#endif
