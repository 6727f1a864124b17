#ifndef GAME_COMMON_RSCINDEXIO_H
#define GAME_COMMON_RSCINDEXIO_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/COMMON/rscformat.h"
#include "platform/pstream.h"

// The index of a text resource file as it lies on disk: read, written and
// checked here, and nowhere else. Its layout, fields and limits are those of
// rscformat.h; this module holds the rules every reader and writer of an
// index keeps: how many entries a header length covers, what a read makes of
// an index the file does not hold whole, and when an index is sound. The
// work is done on buffers; the stream readers only fetch the bytes.

// ---- Counting -------------------------------------------------------------

// The entries a header length covers, as every reader counts them: one for
// each rsc_entry_bytes bytes, or part of them, behind the length field; none
// for a length of rsc_header_field_bytes or less.
int32_t rsc_declared_entries(int16_t header_length);
// The byte at which an index of entry_count entries ends, which is also
// where its entry number entry_count would begin.
int64_t rsc_index_end(int64_t entry_count);

// ---- Reading as the game reads ----------------------------------------------

// The index in the first size bytes of a file, as the game has always read
// it: the header length, then an entry at each rsc_entry_bytes from byte 2
// while the position is below the header length. A byte past size reads as
// 0xFF, and the position stops at size. entries must have room for
// rsc_entry_limit. MERN_OK with count the declared entries; or
// MERN_TOO_MANY_RECORDS when that count reaches rsc_entry_limit or the bytes
// end before the header length does, with count rsc_entry_limit and the
// entries read so (all 0xFF past the bytes).
int16_t rsc_decode_index(const uint8_t* bytes, size_t size,
                         int16_t& header_length, RSC_ENTRY_TYPE* entries,
                         int16_t& count);
// The same from the start of an open stream, reading only the bytes the
// index takes; a read that fails ends the bytes as the end of the file does.
// MERN_NOT_OPEN, with nothing set, for a null stream or one that cannot be
// put at its start.
int16_t rsc_read_index(PSTREAM_TYPE* stream, int16_t& header_length,
                       RSC_ENTRY_TYPE* entries, int16_t& count);

// ---- Reading as it stands -------------------------------------------------

// The index as the file holds it, without the limits of the game's reading,
// so that a damaged or over-full file can still be shown and checked.
struct RSC_RAW_INDEX_TYPE {
  int64_t file_size = 0;
  bool has_header = false;  // the file holds the two bytes of the length
  int16_t header_length = 0;
  // The entries the header length covers (rsc_declared_entries).
  int32_t declared_entries = 0;
  // Those of them that the file holds whole.
  std::vector<RSC_ENTRY_TYPE> entries;
};

// The raw index in the first size bytes of a file of file_size bytes.
void rsc_decode_raw_index(const uint8_t* bytes, size_t size, int64_t file_size,
                          RSC_RAW_INDEX_TYPE& index);
// The raw index of an open stream, reading only the header and the entries;
// false when a read of them failed.
bool rsc_read_raw_index(PSTREAM_TYPE* stream, RSC_RAW_INDEX_TYPE& index);

// ---- Writing --------------------------------------------------------------

// The bytes of an index: the header length field, then each entry. bytes
// must hold rsc_index_end(count).
void rsc_encode_index(int16_t header_length, const RSC_ENTRY_TYPE* entries,
                      size_t count, uint8_t* bytes);

// ---- Checks ---------------------------------------------------------------

// What keeps the text between the offsets start and next of an index from
// being read as it stands, as flags; 0 when nothing does.
enum RSC_SPAN_FAULT_TYPE : uint16_t {
  RSC_SPAN_BEFORE_FILE = 1,  // it starts before the file does
  RSC_SPAN_BACKWARDS = 2,    // next is below start
  RSC_SPAN_TOO_LONG = 4,     // no 16-bit length holds it (rsc_max_record)
  RSC_SPAN_PAST_END = 8,     // it ends past the end of the file
};
// Judged on the offsets alone: the first three flags.
uint16_t rsc_span_faults(int64_t start, int64_t next);
// And RSC_SPAN_PAST_END for a file of file_size bytes.
uint16_t rsc_span_faults(int64_t start, int64_t next, int64_t file_size);

// One fault of an index. Those marked unsound make it unfit to copy texts
// from by its offsets.
enum RSC_INDEX_FAULT_KIND_TYPE : int16_t {
  // Of the header, in this order:
  RSC_INDEX_NO_LENGTH_FIELD,     // the file is shorter than the length field
  RSC_INDEX_LENGTH_NOT_ENTRIES,  // the length is not 2 + 6 x N for any N
  RSC_INDEX_NO_ENTRIES,          // not even an end marker
  RSC_INDEX_PAST_END,            // the index ends past the end of the file
  RSC_INDEX_TOO_MANY_ENTRIES,    // more than rsc_max_file_entries
  // Of an entry, in this order:
  RSC_INDEX_TEXT_INSIDE_INDEX,  // unsound: the first text starts inside it
  RSC_INDEX_OFFSET_DECREASES,   // unsound: below the previous entry's
  RSC_INDEX_REPEATED,           // a text index an earlier entry has
  RSC_INDEX_END_PAST_FILE,      // unsound: the end marker's offset lies
                                // past the end of the file
  RSC_INDEX_DATA_BEHIND_END,    // bytes lie behind the end marker's offset
  RSC_INDEX_TEXT_PAST_FILE,     // the text reaches past the end of the file
  RSC_INDEX_TEXT_TOO_LONG,      // longer than rsc_max_record
};

struct RSC_INDEX_FAULT_TYPE {
  RSC_INDEX_FAULT_KIND_TYPE kind;
  int32_t entry;    // the entry's position; -1 for the header
  int32_t earlier;  // RSC_INDEX_REPEATED: the first entry with the text
                    // index, which every lookup finds; else -1
};

// Every fault of a raw index: the header's, then each entry's in file order.
// Empty when the file is sound and tidy.
std::vector<RSC_INDEX_FAULT_TYPE> rsc_index_faults(
    const RSC_RAW_INDEX_TYPE& index);
// Whether count entries read as the game reads them have none of the unsound
// faults for a file of file_size bytes, as a rebuild needs before it copies
// any text. An empty index is sound.
bool rsc_index_is_sound(const RSC_ENTRY_TYPE* entries, int32_t count,
                        int64_t file_size);

#endif
