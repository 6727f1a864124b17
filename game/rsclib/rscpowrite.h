#ifndef GAME_RSCLIB_RSCPOWRITE_H
#define GAME_RSCLIB_RSCPOWRITE_H

#include <string>

#include "game/rsclib/rscpo.h"

// The writing of PO files: each string on one line, or split after each
// "\n" behind an empty first line, as the gettext tools do.

// One entry as PO text, followed by an empty line.
std::string write_po_entry(const PO_ENTRY_TYPE& entry);
// Every entry, in order.
std::string write_po(const PO_FILE_TYPE& po);

#endif
