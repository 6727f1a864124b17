#ifndef GAME_RSCLIB_RSCPOLINE_H
#define GAME_RSCLIB_RSCPOLINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/rsclib/rscchars.h"

// One line of a PO file, by its bytes alone: its kind, its keyword, its
// quoted strings and escapes, and its facts; the parser (rscpoparse.h) puts
// lines together into entries.

bool po_is_blank(char ch);

// One escape after its backslash at pos: the byte it stands for and the
// bytes it takes (backslash included), or a byte of -1 for a bad one.
struct PO_ESCAPE_TYPE {
  int byte;
  size_t length;
};
PO_ESCAPE_TYPE read_po_escape(std::string_view bytes, size_t pos, size_t end);

// Calls take(start, end, next) for each line of whole lines (the last may
// lack its line end): end before its LF or CR LF, next where the next line
// begins; until take returns false. base is the offset of bytes in the
// file: at 0 a UTF-8 mark is skipped.
template <typename TAKE_TYPE>
void for_each_po_line(std::string_view bytes, size_t base,
                      const TAKE_TYPE& take) {
  size_t pos = base == 0 && has_utf8_mark(bytes) ? utf8_mark.size() : 0;
  while (pos < bytes.size()) {
    size_t newline = bytes.find('\n', pos);
    size_t next =
        newline == std::string_view::npos ? bytes.size() : newline + 1;
    size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    if (end > pos && bytes[end - 1] == '\r') --end;
    if (!take(pos, end, next)) return;
    pos = next;
  }
}

// What a line says by its bytes alone, whatever the parser was in when it
// came: whether a byte of it is refused, and what its quoted strings come
// to if the parser reads them (their bytes, and whether an escape made one
// above 0x7F). The parser that is given these takes a line whose facts say
// all is well without a look at each of its bytes.
using PO_LINE_FACTS_TYPE = uint32_t;
constexpr PO_LINE_FACTS_TYPE po_facts_bad_byte = 1U << 31;
constexpr PO_LINE_FACTS_TYPE po_facts_bad_strings = 1U << 30;
constexpr PO_LINE_FACTS_TYPE po_facts_high = 1U << 29;
constexpr PO_LINE_FACTS_TYPE po_facts_size = po_facts_high - 1;

struct PO_LINE_LOOK_TYPE {
  PO_LINE_FACTS_TYPE facts = 0;
  // A live string that no keyword begins ("...", not "#~ ..."), read well:
  // what the parser does with it depends on nothing but its facts.
  bool plain_string = false;
  bool blank = false;  // blanks only, or nothing
  // The end of the bytes the parser reads of the line when its facts say
  // all is well: its marks and keyword, up to its first string's quote.
  size_t head_end = 0;
};
PO_LINE_LOOK_TYPE po_look_at_line(std::string_view bytes, size_t start,
                                  size_t end);

// The parser's looks at one line, each by the line's bytes alone.

// A fault found in a line's bytes: where, and what; at npos for none.
struct PO_LINE_FAULT_TYPE {
  size_t at = std::string_view::npos;
  std::string message;
};

PO_LINE_FAULT_TYPE po_find_bad_byte(std::string_view bytes, size_t start,
                                    size_t end);

// What kind a line is, by its bytes alone.
struct PO_LINE_SHAPE_TYPE {
  size_t first = 0;      // its first byte that is no blank; end for none
  bool comment = false;  // a comment of no keyword: "#", "#.", "#:", "#,"
  bool obsolete = false;
  bool previous = false;
  size_t after_marks = 0;  // a keyword line's first byte after "#~", "#|"
};

PO_LINE_SHAPE_TYPE po_shape_of_line(std::string_view bytes, size_t start,
                                    size_t end);

// Where the keyword of a line stands, from pos (after its marks): its first
// byte that is no blank (end for none), whether it is a string with no
// keyword before it, and where its quoted strings begin.
struct PO_KEYWORD_TYPE {
  size_t at = 0;
  bool continuation = false;
  size_t strings = 0;
};

PO_KEYWORD_TYPE po_find_keyword(std::string_view bytes, size_t pos, size_t end);

// Quoted strings from pos to end, size bytes long so far: each piece's
// quote in pieces and its bytes in text where they are given (else only
// counted in size), and in high whether an escape made a byte above 0x7F.
// The fault of the first piece that has one.
PO_LINE_FAULT_TYPE po_scan_strings(std::string_view bytes, size_t pos,
                                   size_t end, size_t& size, bool& high,
                                   std::string* text,
                                   std::vector<size_t>* pieces, size_t base);

#endif
