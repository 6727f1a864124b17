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

// The encoding's control bytes; stored in the game's files, never change.
constexpr unsigned char rsc_code_line_break = 0xFC;
constexpr unsigned char rsc_code_centred_break = 0xFD;
constexpr unsigned char rsc_code_end_of_text = 0xFE;
constexpr unsigned char rsc_code_variant = 0xFF;
// A TAB of a plain text file becomes this many spaces.
constexpr int16_t rsc_tab_width = 5;
// The largest plain text file the import takes.
constexpr int32_t rsc_max_plain_text = 64000;
// The longest record one text of the file can hold: its length is 16-bit.
constexpr uint32_t rsc_max_record = 65535;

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

// ---- Definition record list ---------------------------------------------
// File layout, little-endian, no signature: a 32-bit record count (the
// 16-bit count extended with its sign), then that many records of 62 bytes:
// the 32 name bytes as they are, byte1, byte2, byte3, values[0..9] of two
// bytes each, value16 (2), value32 (4), byte4. Stored on disk; never change.

constexpr int16_t magicdef_name_size = 32;
constexpr int16_t magicdef_value_count = 10;
constexpr int32_t magicdef_count_size = 4;
constexpr int32_t magicdef_record_size = 62;
constexpr int16_t magicdef_max_records = 255;
// One slot more than the longest list: deleting pulls the null slot behind
// the last record down into its place.
constexpr int16_t magicdef_slots = 256;

struct MAGICDEF_RECORD_TYPE {
  char name[magicdef_name_size];  // NUL-terminated only if the file held one
  int8_t byte1;
  int8_t byte2;
  int8_t byte3;
  int16_t values[magicdef_value_count];
  int16_t value16;
  int32_t value32;
  int8_t byte4;
};

// An ordered list of up to 255 records, each a heap block the list owns;
// slots from num_records on are always null. Every operation but destroy
// sets mern_err_code, 0 on success.
class MAGICDEF_TYPE {
 public:
  MAGICDEF_TYPE();
  MAGICDEF_TYPE(const MAGICDEF_TYPE&) = delete;
  MAGICDEF_TYPE& operator=(const MAGICDEF_TYPE&) = delete;

  // Releases every record and empties the list.
  virtual void destroy();
  // Inserts a record with the defaults (name "None" with zero bytes behind
  // it, byte2 and byte3 2, every values element -1, the rest 0) before the
  // record at position; position num_records appends. 0 with code 6 for a
  // position outside 0..num_records, else 8 when 255 records are held. No
  // memory ends the program through the bug report.
  virtual boolean add_record(const int16_t position);
  // Releases the record at position and closes the gap. 0 with code 6 for a
  // position outside 0..num_records - 1.
  virtual boolean del_record(const int16_t position);
  // Replaces the list with the records of file_name, emptying it through
  // destroy (a derived class's runs) once the file is open. 0 with code 1
  // when it cannot be opened (the list unchanged); 3 when the file ends
  // before the count's first two bytes, 8 for a count above 255 (the list
  // then empty); 3 when a record's name cannot be read whole (the list then
  // holds the records read whole). Bytes missing from the last record's
  // other fields read as 0xFF.
  virtual boolean load(const char* file_name);
  // Writes the whole list to file_name, replacing the file. 0 with code 1
  // when it cannot be created, 4 when a write fails (the file then partly
  // written). The list is never changed.
  virtual boolean save(const char* file_name);
  // Releases the records still held.
  virtual ~MAGICDEF_TYPE();

  MAGICDEF_RECORD_TYPE* records[magicdef_slots];
  int16_t num_records;
};

#endif
