#ifndef GAME_COMMON_RSCFORMAT_H
#define GAME_COMMON_RSCFORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one home of what the text resource file is: its layout, its limits,
// the bytes of its text encoding, the rules by which a list of changes turns
// one index into the next, and the name of its backup. Every other module
// takes these from here; none spells them out again.
//
// Layout, little-endian, no signature:
//   0       2  header length H, signed 16-bit: 2 + 6 * N for N entries
//   2 + 6k  2  text index of entry k, signed 16-bit
//   4 + 6k  4  offset of entry k's text, 32-bit, from the start of the file
//   H       .. the texts, back to back in index order
// The text of entry k runs from its offset up to entry k + 1's. The last
// entry is the end marker: its offset ends the text area and it has no text.
// Stored in the game's files: never change any value below.

// ---- Layout -------------------------------------------------------------

// The header length field at the start of the file.
constexpr int32_t rsc_header_field_bytes = 2;
// One index entry: a 16-bit text index and a 32-bit offset.
constexpr int32_t rsc_entry_bytes = 6;
// Offsets are signed 32-bit on disk, so no text may start or end past this.
constexpr int64_t rsc_max_offset = 0x7FFFFFFF;

// Index slots in memory: the 1998 a file may hold, and room for a rebuild to
// insert one behind them.
constexpr int16_t rsc_max_slots = 2000;
// Reading an index refuses the entry that reaches this count.
constexpr int16_t rsc_entry_limit = 1999;
// The most entries a file may hold and still be read back.
constexpr int16_t rsc_max_file_entries = rsc_entry_limit - 1;

struct RSC_ENTRY_TYPE {
  int16_t text_index;
  int32_t offset;
};

// ---- Little-endian fields -----------------------------------------------
// Fields are read and written byte by byte, never by copying a struct.

inline uint16_t rsc_get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t rsc_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void rsc_put_u16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void rsc_put_u32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One index entry from its rsc_entry_bytes bytes, and back.
RSC_ENTRY_TYPE rsc_get_entry(const uint8_t* p);
void rsc_put_entry(uint8_t* p, const RSC_ENTRY_TYPE& entry);

// The length of a text as every reader of the file takes it: the difference
// of the low 16 bits of its offset and the next entry's.
uint16_t rsc_text_length(int32_t offset, int32_t next_offset);

// ---- Text encoding ------------------------------------------------------

// The encoding's control bytes.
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

// The plain codec, on buffers. The plain side is what a text-mode read of a
// plain file delivers (no CR bytes); the encoded side is a record.

// The record's length for size bytes of plain text: each line end one
// rsc_code_line_break, each TAB rsc_tab_width spaces, and the final
// rsc_code_end_of_text. Wide, so the caller can judge it against
// rsc_max_record before anything is allocated.
size_t rsc_plain_encoded_length(const char* plain, size_t size);
// Writes that many bytes to record (which must hold them); returns the count.
size_t rsc_plain_encode(const char* plain, size_t size, char* record);
// Decodes size bytes of a text as the extract shows them: up to the first
// NUL, both line-break codes as "\n", the end and variant codes dropped.
// Writes at most size bytes to plain; returns the count.
size_t rsc_plain_decode(const char* text, size_t size, char* plain);

// ---- Changes --------------------------------------------------------------

// One change, applied in list order. A record replaces the text of the first
// entry with text_index, or inserts a new entry two places from the end when
// there is none (the end marker and the entry before it stay the last two);
// a null record removes the first entry with text_index. record holds length
// bytes (NULs included); the caller keeps it.
struct RSC_CHANGE_TYPE {
  int16_t text_index = 0;
  const char* record = nullptr;
  uint32_t length = 0;
};

// One entry of the index a change list leads to: a text that stays, by its
// position in the old index, or the record of a change, by its number.
struct RSC_PLACED_TYPE {
  int16_t text_index = 0;
  int32_t old_position = -1;  // -1 for a change's record
  int32_t change = -1;        // the change whose record it holds, or -1
};

// Applies the changes to an index of these text indexes, in file order, and
// gives the new one. MERN_OK, or the refusal (placed then undefined):
//   MERN_BAD_POSITION      a removal names no entry, or an insertion meets
//                          an index of fewer than 2 entries;
//   MERN_INPUT_TOO_BIG     a record is longer than rsc_max_record;
//   MERN_TOO_MANY_RECORDS  the result holds more than rsc_max_file_entries
//                          (judged on the result, so a list that removes as
//                          much as it adds fits).
// inserted, when given, gets one flag per change: true when it inserted a
// new entry. Pure: the rebuild writes what this returns, and a plan that
// predicts a rebuild calls it rather than a copy of its rules.
int16_t rsc_apply_changes(const std::vector<int16_t>& text_indexes,
                          const RSC_CHANGE_TYPE* changes, size_t change_count,
                          std::vector<RSC_PLACED_TYPE>& placed,
                          std::vector<bool>* inserted = nullptr);

// ---- Backup ---------------------------------------------------------------

// The backup of a resource file: its name with the last three characters
// replaced by "bak" ("arena2\text.rsc" gives "arena2\text.bak"), as the DOS
// name was given.
std::string rsc_backup_name(const std::string& file_name);
// The copy command the backup has always been logged as:
// "copy arena2\text.rsc arena2\text.bak > nul".
std::string rsc_backup_command(const std::string& file_name);

#endif
