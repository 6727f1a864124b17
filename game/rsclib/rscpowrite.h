#ifndef GAME_RSCLIB_RSCPOWRITE_H
#define GAME_RSCLIB_RSCPOWRITE_H

#include <string>

#include "game/rsclib/rscpo.h"

// The writing of PO files as the gettext tools write them (msgcat,
// msgmerge), so that a pass through them changes no byte: a string on its
// keyword's line while that fits in 79 columns, else behind an empty first
// line, split after each "\n" and wrapped where the tools wrap it.

// One entry as PO text.
std::string write_po_entry(const PO_ENTRY_TYPE& entry);
// What stands between two entries: an empty line (none after the last).
constexpr const char* po_entry_separator = "\n";
// Every entry, in order.
std::string write_po(const PO_FILE_TYPE& po);

#endif
