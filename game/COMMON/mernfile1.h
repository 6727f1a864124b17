#ifndef GAME_COMMON_MERNFILE1_H
#define GAME_COMMON_MERNFILE1_H

#include <cstdint>

#include "COMMON/gentypes.h"
#include "game/COMMON/merngen.h"

// ---- Text resource file -------------------------------------------------
// Layout, little-endian: a 16-bit header length H = 2 + 6 * N, then N index
// entries of a 16-bit text index and a 32-bit offset, then the texts back to
// back in index order. The last entry is the end marker: its offset ends the
// text area and it has no text of its own.

// Index slots in memory: the 1998 a file may hold, and room for a rebuild to
// insert one behind them.
constexpr int16_t rsc_max_slots = 2000;
// read_header refuses the entry that reaches this count.
constexpr int16_t rsc_entry_limit = 1999;

struct RSC_ENTRY_TYPE {
  int16_t text_index;
  int32_t offset;
};

class RSC_TYPE {
 public:
  RSC_TYPE();

  // Reads the index of file_name into this object. 1, or 0 with
  // mern_err_code set: 1 when the file cannot be opened (the object is then
  // unchanged), 8 when the index holds more than 1998 entries or the file
  // ends inside it (the list is then partly filled).
  boolean read_header(const char* file_name);
  // The position of the first entry with this text index, or -1.
  int16_t find_type(int16_t text_index);

  // The decoded text of an entry as a new block the caller owns, or null
  // with mern_err_code 6 (not in the index, or the end marker), 1 (file not
  // opened) or 3 (the text cannot be read whole, or the index is damaged
  // around it).
  char* extract_text(const char* file_name, int16_t text_index);
  // A plain text file encoded as a record ending in 0xFE, with a NUL behind,
  // as a new block the caller owns; null with mern_err_code 1 (not opened)
  // or 9 (a file above 64,000 bytes, or a record above 65,535 bytes).
  char* read_textfile(const char* file_name);

  // Stores the record (NUL-terminated, ending in 0xFE) under text_index:
  // replaces that entry's text, or inserts a new entry two places from the
  // end. Rebuilds the file through "text.ttt", backs the old file up when
  // backup is set, and replaces it whole. 1, or 0 with mern_err_code set.
  // The index in memory describes the rebuilt file afterwards.
  boolean add_record(const char* file_name, int16_t text_index,
                     const char* record, boolean backup);
  // Removes the entry and its text the same way, always with a backup. The
  // index in memory is left as it was. 1, or 0 with mern_err_code set.
  boolean del_record(const char* file_name, int16_t text_index);

  int16_t header_length;
  RSC_ENTRY_TYPE entries[rsc_max_slots];
  int16_t num_entries;
};

#endif
