#ifndef GAME_RSCLIB_RSCMERGE_H
#define GAME_RSCLIB_RSCMERGE_H

#include <cstdint>

// The one rule by which an import changes a text of the resource file: only
// where that undoes no one's work. Two sides hold the text: the resource
// file, and what comes in (a file of an export directory, a translation).
// Each side either changed since the base they last shared (what went out,
// or what an import last wrote) or did not; the importer says, from what it
// knows of the base, which did. Who changed it decides:
//   the file already holds what comes in   nothing to do
//   neither side                           nothing to do
//   only what comes in                     applied
//   only the file (another tool, by hand)  the file's text is kept
//   both                                   a conflict, for the user to settle

// Stored in no file; the importers keep their own names for it.
enum MERGE_FATE_TYPE : int16_t {
  MERGE_UNCHANGED = 0,
  MERGE_APPLY = 1,
  MERGE_KEEP = 2,
  MERGE_CONFLICT = 3,
};

struct MERGE_SIDES_TYPE {
  bool same = false;  // the file's text is already what comes in
  bool changed_in_file = false;
  bool changed_incoming = false;
};

MERGE_FATE_TYPE merge_fate(const MERGE_SIDES_TYPE& sides);

// How the user settles conflicts (--on-conflict): not at all, so that the
// import stops, or every one alike.
enum MERGE_CHOICE_TYPE : int16_t {
  MERGE_ASK = 0,
  MERGE_KEEP_FILE = 1,
  MERGE_TAKE_INCOMING = 2,
};

// The fate once the choice settles a conflict: keep is MERGE_KEEP, take is
// MERGE_APPLY; a conflict stays one under MERGE_ASK, and every other fate
// stays as it is.
MERGE_FATE_TYPE settle_merge_conflict(MERGE_FATE_TYPE fate,
                                      MERGE_CHOICE_TYPE choice);

#endif
