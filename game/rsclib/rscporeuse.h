#ifndef GAME_RSCLIB_RSCPOREUSE_H
#define GAME_RSCLIB_RSCPOREUSE_H

#include <cstdint>

#include "game/rsclib/rscpo.h"

// Reuse inside one PO file: many texts of a game share a source ("Yes",
// "The door is locked."), and a translation of one serves the others. The
// gettext tools fill none of them, as each has a msgctxt of its own.

struct PO_REUSE_RESULT_TYPE {
  int32_t filled = 0;     // untranslated entries given a translation
  int32_t differing = 0;  // sources translated in more than one way: none
                          // of their untranslated entries is filled
};

// Gives every untranslated live entry (not fuzzy, not plural, a msgid that
// is not empty) the translation of the translated entries of the same
// msgid, when they all agree; marked fuzzy for review when mark_fuzzy, and
// with a translator comment naming the entry it came from either way.
PO_REUSE_RESULT_TYPE po_reuse_translations(PO_FILE_TYPE& po, bool mark_fuzzy);

#endif
