#ifndef GAME_COMMON_MERNFILE1_H
#define GAME_COMMON_MERNFILE1_H

#include <cstdint>

#include "COMMON/gentypes.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rscformat.h"
#include "platform/pstream.h"

// ---- Text resource file -------------------------------------------------
// The index of a text resource file in memory; the layout, limits and codes
// of the file are in game/COMMON/rscformat.h.

class RSC_TYPE {
 public:
  RSC_TYPE();

  // Reads the index of file_name into this object. 1, or 0 with
  // mern_err_code set: MERN_NOT_OPEN when the file cannot be opened (the
  // object is then unchanged), MERN_TOO_MANY_RECORDS when the index holds
  // more than 1998 entries or the file ends inside it (the list is then
  // partly filled).
  boolean read_header(const char* file_name);
  // The same from a stream already open on the file (read from its start);
  // a null stream gives MERN_NOT_OPEN.
  boolean read_header(PSTREAM_TYPE* stream);
  // The position of the first entry with this text index, or -1.
  int16_t find_type(int16_t text_index);

  // The decoded text of an entry as a new block the caller owns, or null
  // with mern_err_code MERN_BAD_POSITION (not in the index, or the end
  // marker), MERN_NOT_OPEN (file not opened) or MERN_READ_PAST_END (the text
  // cannot be read whole, or the index is damaged around it).
  char* extract_text(const char* file_name, int16_t text_index);
  char* extract_text(PSTREAM_TYPE* stream, int16_t text_index);
  // A plain text file encoded as a record ending in 0xFE, with a NUL behind,
  // as a new block the caller owns; null with mern_err_code MERN_NOT_OPEN
  // (not opened) or MERN_INPUT_TOO_BIG (a file above 64,000 bytes, or a
  // record above 65,535 bytes).
  char* read_textfile(const char* file_name);

  // Stores the record (NUL-terminated, ending in 0xFE) under text_index:
  // replaces that entry's text, or inserts a new entry two places from the
  // end. Rebuilds the file through "text.ttt", backs the old file up when
  // backup is set, and replaces it whole. 1, or 0 with mern_err_code set
  // as rsc_rebuild (game/COMMON/rscbuild.h) lists.
  // The index in memory describes the rebuilt file afterwards.
  boolean add_record(const char* file_name, int16_t text_index,
                     const char* record, boolean backup);
  // The same with the texts copied from the stream that is open (and
  // locked) on file_name for this run.
  boolean add_record(PSTREAM_TYPE* stream, const char* file_name,
                     int16_t text_index, const char* record, boolean backup);
  // Removes the entry and its text the same way, always with a backup. The
  // index in memory is left as it was. 1, or 0 with mern_err_code set:
  // MERN_BAD_POSITION before anything is opened when text_index is not in
  // the index, else as rsc_rebuild lists.
  boolean del_record(const char* file_name, int16_t text_index);
  boolean del_record(PSTREAM_TYPE* stream, const char* file_name,
                     int16_t text_index);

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
  // record at position; position num_records appends. 0 with
  // MERN_BAD_POSITION for a position outside 0..num_records, else
  // MERN_TOO_MANY_RECORDS when 255 records are held. No memory ends the
  // program through the bug report.
  virtual boolean add_record(const int16_t position);
  // Releases the record at position and closes the gap. 0 with
  // MERN_BAD_POSITION for a position outside 0..num_records - 1.
  virtual boolean del_record(const int16_t position);
  // Replaces the list with the records of file_name, emptying it through
  // destroy (a derived class's runs) once the file is open. 0 with
  // MERN_NOT_OPEN when it cannot be opened (the list unchanged);
  // MERN_READ_PAST_END when the file ends before the count's first two
  // bytes, MERN_TOO_MANY_RECORDS for a count above 255 (the list then
  // empty); MERN_READ_PAST_END when a record's name cannot be read whole (the
  // list then holds the records read whole). Bytes missing from the last
  // record's other fields read as 0xFF.
  virtual boolean load(const char* file_name);
  // Writes the whole list to file_name, replacing the file. 0 with
  // MERN_NOT_OPEN when it cannot be created, MERN_WRITE_FAILED when a write
  // fails (the file then partly written). The list is never changed.
  virtual boolean save(const char* file_name);
  // Releases the records still held.
  virtual ~MAGICDEF_TYPE();

  MAGICDEF_RECORD_TYPE* records[magicdef_slots];
  int16_t num_records;
};

#endif
