#ifndef GAME_RSCLIB_RSCTEXT_H
#define GAME_RSCLIB_RSCTEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscfault.h"
#include "platform/pprintf.h"

// The texts of the resource file as files a person edits, in two forms:
//
// plain     exactly what the extract of the one-text tool writes (line
//           breaks become lines, the other codes are dropped), and read back
//           as its import reads a text file;
// lossless  every byte of the record survives. Line breaks (0xFC) are
//           lines; every other byte that is not printable ASCII is a token
//           in braces:
//             {centre}  0xFD, a centred line break; the line end written
//                       after it belongs to it
//             {end}     0xFE before the end of the record
//             {variant} 0xFF
//             {nul}     0x00
//             {tab}     0x09
//             {HH}      any byte, as two hex digits ({1B}, {8a})
//             {{        a literal "{"
//             {noend}   only at the very end: the record has no final 0xFE
//           The final 0xFE of a record is implied. The file ends with one
//           line end that is not part of the text.
//
// Charsets: raw keeps bytes 0x80 and above as they are (as {HH} tokens in a
// lossless file); cp437 writes them as their code page 437 characters in
// UTF-8 and reads those back. A letter written as a letter and a combining
// mark reads as the one letter they compose (NFC). The characters of code
// page 437 at the code bytes 0xFC to 0xFF (U+207F, U+00B2, U+25A0, U+00A0)
// are codes to the game, so a lossless file refuses them as letters.
//
// The functions work on buffers; the callers do the files. Texts returned
// for writing use "\n" line ends, which the text-mode write turns into
// CR LF.

enum RSC_CHARSET_TYPE : int16_t { CHARSET_RAW = 0, CHARSET_CP437 = 1 };

// The part of a text that the one-text tool's extract reads: its length is
// the difference of the low 16 bits of the two offsets.
std::string plain_extent(const std::string& text, int32_t start, int32_t next);
// The extract's decoding of those bytes: up to the first NUL, 0xFC and 0xFD
// as "\n", 0xFE and 0xFF dropped.
std::string plain_decode(const std::string& bytes);
// A plain file's text from a text's extent: the decoded text, with bytes
// 0x80 and above in UTF-8 under cp437.
std::string plain_export(const std::string& extent, RSC_CHARSET_TYPE charset);
// The record the one-text tool's import makes of a plain file's bytes (as
// read in binary): CR bytes dropped, the text ended at 0x1A or NUL, each
// line end 0xFC, each TAB five spaces, 0xFE appended. Refuses a file above
// 64,000 bytes and a record above 65,535.
bool plain_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                  std::string& record, RSC_FAULT_TYPE& error);

// The lossless file text of a record.
std::string lossless_export(const std::string& record,
                            RSC_CHARSET_TYPE charset);
// The same into out (replacing what it held), so that a caller comparing
// many texts reuses one buffer.
void lossless_export(const std::string& record, RSC_CHARSET_TYPE charset,
                     std::string& out);
// The record of a lossless file's bytes (as read in binary), or false with
// the position of the first fault. What lossless_export wrote parses back to
// the same record.
bool lossless_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                     std::string& record, RSC_FAULT_TYPE& error);
// The same with every fault appended to faults: each character the game
// cannot show is named and passed over, up to most_faults of them; any
// other fault ends the reading. True with none. With origins, the offset
// in file_bytes each byte of the record was read from (a letter composed of
// a letter and its mark: the letter's; the implied final 0xFE: the size).
bool lossless_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                     std::string& record, std::vector<RSC_FAULT_TYPE>& faults,
                     size_t most_faults, std::vector<uint32_t>* origins);

// A lossless text read as an editor shows it while it is typed: the record
// as far as it can be read, every fault (each passed over and the reading
// gone on), and the place of each token and fault in the bytes. With no
// fault the record is lossless_import's; its first fault is always the one
// lossless_import gives, at the same line and column.
enum LOSSLESS_PIECE_KIND_TYPE : int16_t {
  PIECE_CODE = 0,     // a token the record holds (a code, a byte, "{{")
  PIECE_UNKNOWN = 1,  // "{name}" that names no token
  PIECE_FAULT = 2,    // anything else the record cannot hold
};
struct LOSSLESS_PIECE_TYPE {
  LOSSLESS_PIECE_KIND_TYPE kind = PIECE_CODE;
  // Offsets in the bytes read; a {centre}'s own line end is not part of it.
  size_t begin = 0;
  size_t end = 0;
  int32_t fault = -1;  // its fault in faults, for PIECE_UNKNOWN and _FAULT
};
struct LOSSLESS_DRAFT_TYPE {
  std::string record;
  std::vector<RSC_FAULT_TYPE> faults;       // in the order of the bytes
  std::vector<LOSSLESS_PIECE_TYPE> pieces;  // in the order of the bytes
  bool cut = false;  // more faults than most_faults: the reading stopped
};
// True with no fault. A text too long for a record is one fault with no
// place, after those of its bytes.
bool lossless_read_draft(const std::string& file_bytes,
                         RSC_CHARSET_TYPE charset, size_t most_faults,
                         LOSSLESS_DRAFT_TYPE& draft);

// A line of a record as the game lays it out, from the bytes the extract
// decodes (plain_decode): its characters in UTF-8 under code page 437, a
// TAB as the rsc_tab_width spaces the import writes for one and any other
// control byte as one column (a middle dot); its width in columns; whether a
// centred break ends it; and each end or variant code the decoding drops,
// which takes no column, by the column it stands before.
struct PREVIEW_MARK_TYPE {
  int32_t column = 0;  // from 0
  unsigned char code = 0;
};
struct PREVIEW_LINE_TYPE {
  std::string text;
  int32_t width = 0;
  bool centred = false;
  std::vector<PREVIEW_MARK_TYPE> marks;
};
// The record's final end code is the text's end and is not marked.
std::vector<PREVIEW_LINE_TYPE> preview_lines(const std::string& record);

// A decoded text on one line, for listings: "\n" shown as \n, a backslash
// as \\, other control bytes and (raw) bytes 0x80 and above as \xHH.
std::string preview_text(const std::string& decoded, RSC_CHARSET_TYPE charset);
// The same bytes as the contents of a JSON string (without quotes): raw
// bytes 0x80 and above as \u00HH, so that a script gets every byte back.
std::string json_text(const std::string& decoded, RSC_CHARSET_TYPE charset);

// The words for a character the game cannot show: "U+00B2 SUPERSCRIPT
// TWO: the game's character set has no such letter".
std::string no_such_letter(uint32_t code_point);

// The UTF-8 form of a code page 437 byte 0x80..0xFF.
std::string cp437_utf8(unsigned char byte);

// printf into a text of at most 255 characters, for messages.
std::string format_text(const char* format, ...) PPRINTF_FORMAT(1, 2);

#endif
