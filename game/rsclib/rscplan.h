#ifndef GAME_RSCLIB_RSCPLAN_H
#define GAME_RSCLIB_RSCPLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/rsclib/rsctext.h"

// ---- Export directory ----------------------------------------------------
// An export directory holds one file per text and the manifest, which lists
// every entry of the index in file order, so that an import can rebuild the
// same file:
//
//   rsctool manifest 1
//   form lossless            (or plain)
//   charset raw              (or cp437)
//   exported 8751 8752 ...   the index as exported (see MANIFEST_TYPE)
//   8751 08751.txt C F       a text: its text index and its file, and the
//                            checksums of the text as exported (C) and of
//                            the record its file gave then (F)
//   ...
//   end 9999                 the end marker's text index, last
//
// Blank lines and lines starting with "#" are ignored. A text's line
// without the checksums (an older export, or a line added by hand) is read
// too.

// The manifest's name in the directory.
constexpr const char* manifest_name = "manifest.txt";

struct MANIFEST_TEXT_TYPE {
  int16_t text_index = 0;
  std::string file_name;
  int32_t line = 0;  // where the manifest names it
  // What the export saw, so that an import tells who changed what since:
  // the text's record, and the record that reading its file gave.
  bool has_checksums = false;
  uint64_t exported_checksum = 0;
  uint64_t file_checksum = 0;
};

struct MANIFEST_TYPE {
  bool lossless = false;
  RSC_CHARSET_TYPE charset = CHARSET_RAW;
  // The text indexes of the index as exported, in file order ("exported 1 2
  // 3 ..." after the settings), so that an import tells a text added to the
  // resource file since from one whose line was deleted. Absent from older
  // manifests.
  bool has_exported = false;
  std::vector<int16_t> exported;
  std::vector<MANIFEST_TEXT_TYPE> texts;
  int16_t end_marker = 0;
};

std::string write_manifest(const MANIFEST_TYPE& manifest);
// The manifest of a file's bytes, or false with the first fault's position.
bool parse_manifest(const std::string& bytes, MANIFEST_TYPE& manifest,
                    RSC_FAULT_TYPE& error);

// The file name of a text, chosen so that a listing sorts in text index
// order: five digits for 0..32767 ("08751.txt"); a negative index is named
// "," (which sorts before the digits) with 32768 plus the index and then the
// index itself (",32767=-1.txt"). The n-th entry (n >= 2) with the same
// text index gets "_000n" before the ".txt".
std::string export_file_name(int16_t text_index, int32_t occurrence);

// ---- Import plan ----------------------------------------------------------
// The rebuild takes a list of changes keyed by text index: a record replaces
// the first entry with that index or, when there is none, is inserted two
// places from the end; a removal drops the first entry with that index. The
// plan finds such a list that turns the current index into the wanted one,
// entry for entry and in order.

// Pairs each wanted entry with the current entry of the same text index and
// the same occurrence (the n-th 8751 with the n-th 8751); -1 for none.
std::vector<int32_t> pair_entries(const std::vector<int16_t>& current,
                                  const std::vector<int16_t>& wanted);

struct WANTED_ENTRY_TYPE {
  int16_t text_index = 0;
  int32_t current = -1;  // the paired current entry, or -1
  bool changed = true;   // its text differs from the paired entry's
};

// One change: a removal (wanted -1) or the record of a wanted entry, which
// replaces the entry's text or is inserted (set by plan_steps).
struct PLAN_STEP_TYPE {
  int16_t text_index;
  int32_t wanted;
  bool inserted = false;
};

// What a plan came to; a value of its own, apart from the rebuild's codes.
enum PLAN_OUTCOME_TYPE : int16_t {
  PLAN_FOUND = 0,
  PLAN_ORDER_UNREACHABLE = 1,  // the changes cannot give this order
  PLAN_REBUILD_REFUSED = 2,    // the rebuild refuses the changes
};

struct PLAN_RESULT_TYPE {
  PLAN_OUTCOME_TYPE outcome = PLAN_FOUND;
  // With PLAN_REBUILD_REFUSED the rebuild's own code: MERN_BAD_POSITION (too
  // few entries to insert) or MERN_TOO_MANY_RECORDS (too many); else
  // MERN_OK.
  int16_t rebuild_code = 0;
};

// The changes that keep in place the longest run of entries that the
// wanted index shares with the current one from its start, and its last two
// entries; every other wanted entry is inserted anew (moved, when it was
// already there). With rearrange set, every wanted entry is inserted anew.
// The steps are tried with the rebuild's own rsc_apply_changes, so a plan
// found is what the rebuild will do. True with the steps (and PLAN_FOUND);
// false with what the plan came to instead.
bool plan_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted, bool rearrange,
                std::vector<PLAN_STEP_TYPE>& steps, PLAN_RESULT_TYPE& result);

#endif
