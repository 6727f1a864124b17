#include "game/rsclib/rscpowrite.h"

#include <array>
#include <cstring>
#include <vector>

#include "game/rsclib/rscchars.h"
#include "game/rsclib/rsctext.h"

namespace {

// Bytes a string writes as they are.
constexpr auto plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (size_t byte = 0x20; byte < 0x100; ++byte) table[byte] = byte != 0x7F;
  table['\\'] = false;
  table['"'] = false;
  return table;
}();

void append_escaped(std::string& out, const std::string& text, size_t from,
                    size_t to) {
  size_t at = from;
  while (at < to) {
    size_t run = at;
    while (run < to &&
           plain_string_bytes[static_cast<unsigned char>(text[run])]) {
      ++run;
    }
    out.append(text, at, run - at);
    if (run >= to) break;
    char ch = text[run];
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += format_text("\\%03o", static_cast<unsigned char>(ch));
    }
    at = run + 1;
  }
}

// The gettext tools' line breaking (msgcat, msgmerge, msginit), so that a
// file of ours passes through them byte for byte. A string whose line,
// "keyword \"...\"", would pass page_width columns, or that holds a line
// break before its end, starts with an empty first line; each line break
// ends a line; a longer line is broken, greedily, at the last break
// opportunity that keeps it within page_width with its trailing spaces
// counted; a line without one stays long.
//
// The opportunities are those of the Unicode line-breaking algorithm, by
// the pair table below, for the characters a text of ours holds (ASCII and
// those of code page 437), as the gettext tools apply it to the escaped
// string: never inside an escape, never before the "\n" that ends a line.
// Any other character counts as a letter.
constexpr size_t page_width = 79;

// The rows and columns of break_pairs; never renumber.
enum BREAK_CLASS : uint8_t {
  BREAK_EXCLAMATION,   // ! ?
  BREAK_DOUBLE_QUOTE,  // ", written \"
  BREAK_LETTER,        // letters and most symbols
  BREAK_PREFIX,        // $ % + \ the currency signs, plus-minus, degree
  BREAK_QUOTE,         // ' and the guillemets
  BREAK_OPEN,          // ( [ { and the inverted ! ?
  BREAK_CLOSE_PAREN,   // ) ]
  BREAK_INFIX,         // , . / : ;
  BREAK_HYPHEN,        // -
  BREAK_NUMBER,        // 0 to 9
  BREAK_AFTER,         // |
  BREAK_CLOSE,         // }
  BREAK_GLUE,          // the no-break space
  BREAK_CLASSES,
  BREAK_SPACE = BREAK_CLASSES,  // never broken before; the class before the
                                // spaces decides the break after them
  BREAK_END_OF_LINE,            // the "\n" that ends a line
};

// break_pairs[before][after]: 'D' a break between the two, 'I' one only
// where spaces come between, 'P' none.
constexpr const char* break_pairs[BREAK_CLASSES] = {
    "PDDDIDPPIDIPI", "PIIIIPPPIIIPI", "PIIIIIPPIIIPI", "PDIDIIPPIIIPI",
    "PIIIIPPPIIIPI", "PPPPPPPPPPPPP", "PIIIIDPPIIIPI", "PDDDIDPPIIIPI",
    "PDDDIDPPIIIPD", "PIIIIIPPIIIPI", "PDDDIDPPIDIPD", "PIDIIDPPIDIPI",
    "PIIIIIPPIIIPI",
};

BREAK_CLASS ascii_break_class(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return BREAK_NUMBER;
  switch (byte) {
    case ' ':
      return BREAK_SPACE;
    case '!':
    case '?':
      return BREAK_EXCLAMATION;
    case '"':
      return BREAK_DOUBLE_QUOTE;
    case '$':
    case '%':
    case '+':
    case '\\':
      return BREAK_PREFIX;
    case '\'':
      return BREAK_QUOTE;
    case '(':
    case '[':
    case '{':
      return BREAK_OPEN;
    case ')':
    case ']':
      return BREAK_CLOSE_PAREN;
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
      return BREAK_INFIX;
    case '-':
      return BREAK_HYPHEN;
    case '|':
      return BREAK_AFTER;
    case '}':
      return BREAK_CLOSE;
    default:
      // The escapes but \" (controls, written \t or \ooo) break as "\".
      return byte < 0x20 || byte == 0x7F ? BREAK_PREFIX : BREAK_LETTER;
  }
}

BREAK_CLASS break_class(uint32_t code_point) {
  if (code_point < 0x80) {
    return ascii_break_class(static_cast<unsigned char>(code_point));
  }
  switch (code_point) {
    case 0xA2:    // cent
    case 0xA3:    // pound
    case 0xA5:    // yen
    case 0x20A7:  // peseta
    case 0xB1:    // plus-minus
    case 0xB0:    // degree
      return BREAK_PREFIX;
    case 0xAB:  // guillemets
    case 0xBB:
      return BREAK_QUOTE;
    case 0xA1:  // inverted ! and ?
    case 0xBF:
      return BREAK_OPEN;
    case 0xA0:
      return BREAK_GLUE;
    default:
      return BREAK_LETTER;
  }
}

// One character of an escaped line: where its bytes begin in the escaped
// text, and its class. Each is one column wide but for an escape, whose
// bytes are its columns.
struct BREAK_UNIT_TYPE {
  size_t start;
  BREAK_CLASS kind;
};

// The escaped text of one line of a string (up to and with its line break)
// and its characters.
void escape_line(const std::string& text, size_t from, size_t to,
                 std::string& escaped, std::vector<BREAK_UNIT_TYPE>& units) {
  escaped.clear();
  units.clear();
  for (size_t at = from; at < to;) {
    auto byte = static_cast<unsigned char>(text[at]);
    size_t start = escaped.size();
    if (byte >= 0x80) {
      size_t length = utf8_step(text, at);
      uint32_t code_point = 0;
      BREAK_CLASS kind = BREAK_LETTER;
      if (decode_utf8(text, at, at + length, code_point) == length) {
        kind = break_class(code_point);
      }
      escaped.append(text, at, length);
      units.push_back({start, kind});
      at += length;
      continue;
    }
    append_escaped(escaped, text, at, at + 1);
    units.push_back(
        {start, byte == '\n' ? BREAK_END_OF_LINE : ascii_break_class(byte)});
    ++at;
  }
}

// Where a line of `units` starting at column `start` is broken to keep each
// of its lines within `width` columns: the units that begin a new line, in
// order.
void find_breaks(const std::string& escaped,
                 const std::vector<BREAK_UNIT_TYPE>& units, size_t start,
                 size_t width, std::vector<size_t>& breaks) {
  breaks.clear();
  auto columns = [&](size_t i) {
    size_t end = i + 1 < units.size() ? units[i + 1].start : escaped.size();
    size_t bytes = end - units[i].start;
    // A character beyond ASCII is one column, an escape its bytes.
    return static_cast<unsigned char>(escaped[units[i].start]) >= 0x80
               ? size_t{1}
               : bytes;
  };
  int before = -1;  // the class of the last character but a space
  size_t column = start;
  size_t piece = 0;
  size_t last = 0;
  bool has_last = false;
  for (size_t i = 0; i < units.size(); ++i) {
    BREAK_CLASS kind = units[i].kind;
    bool opportunity = false;
    if (kind < BREAK_CLASSES && before >= 0) {
      char pair = break_pairs[before][kind];
      opportunity =
          pair == 'D' || (pair == 'I' && units[i - 1].kind == BREAK_SPACE);
    }
    if (opportunity) {
      if (has_last && column + piece > width) {
        breaks.push_back(last);
        column = 0;
      }
      last = i;
      has_last = true;
      column += piece;
      piece = 0;
    }
    if (kind < BREAK_CLASSES) before = kind;
    piece += columns(i);
  }
  if (has_last && column + piece > width) breaks.push_back(last);
}

void write_string(std::string& out, const char* prefix,
                  const std::string& keyword, const std::string& text) {
  // Room for the prefix and the two quotes.
  size_t width = page_width - 2 - std::strlen(prefix);
  size_t first_start = keyword.size() + 1;
  size_t first_break = text.find('\n');
  bool several_lines =
      first_break != std::string::npos && first_break + 1 < text.size();
  thread_local std::string escaped;
  thread_local std::vector<BREAK_UNIT_TYPE> units;
  thread_local std::vector<size_t> breaks;
  if (!several_lines) {
    escaped.clear();
    append_escaped(escaped, text, 0, text.size());
    // Counted in bytes, at least the columns: a line that fits by its bytes
    // is not broken.
    if (first_start + escaped.size() > width) {
      escape_line(text, 0, text.size(), escaped, units);
      find_breaks(escaped, units, first_start, width, breaks);
      several_lines = !breaks.empty();
    }
  }
  out += prefix;
  out += keyword;
  out += " \"";
  if (!several_lines) {
    out += escaped;
    out += "\"\n";
    return;
  }
  out += "\"\n";
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t end = text.find('\n', line_start);
    end = end == std::string::npos ? text.size() : end + 1;
    escape_line(text, line_start, end, escaped, units);
    if (escaped.size() > width) {
      find_breaks(escaped, units, 0, width, breaks);
    } else {
      breaks.clear();
    }
    size_t piece_start = 0;
    for (size_t n = 0; n <= breaks.size(); ++n) {
      size_t piece_end =
          n < breaks.size() ? units[breaks[n]].start : escaped.size();
      out += prefix;
      out += '"';
      out.append(escaped, piece_start, piece_end - piece_start);
      out += "\"\n";
      piece_start = piece_end;
    }
    line_start = end;
  }
}

std::string plural_label(size_t n) {
  return "msgstr[" + std::to_string(n) + "]";
}

}  // namespace

std::string write_po_entry(const PO_ENTRY_TYPE& entry) {
  std::string out;
  for (const std::string& comment : entry.translator_comments) {
    out += "#" + comment + "\n";
  }
  for (const std::string& comment : entry.extracted_comments) {
    out += "#. " + comment + "\n";
  }
  for (const std::string& reference : entry.references) {
    out += "#: " + reference + "\n";
  }
  if (!entry.flags.empty()) {
    out += "#, ";
    for (size_t i = 0; i < entry.flags.size(); ++i) {
      out += (i > 0 ? ", " : "") + entry.flags[i];
    }
    out += "\n";
  }
  const char* previous = entry.obsolete ? "#~| " : "#| ";
  if (entry.previous_msgctxt.present) {
    write_string(out, previous, "msgctxt", entry.previous_msgctxt.text);
  }
  if (entry.previous_msgid.present) {
    write_string(out, previous, "msgid", entry.previous_msgid.text);
  }
  if (entry.previous_msgid_plural.present) {
    write_string(out, previous, "msgid_plural",
                 entry.previous_msgid_plural.text);
  }
  const char* prefix = entry.obsolete ? "#~ " : "";
  if (entry.msgctxt.present) {
    write_string(out, prefix, "msgctxt", entry.msgctxt.text);
  }
  write_string(out, prefix, "msgid", entry.msgid.text);
  if (entry.msgid_plural.present) {
    write_string(out, prefix, "msgid_plural", entry.msgid_plural.text);
    for (size_t n = 0; n < entry.msgstr.size(); ++n) {
      write_string(out, prefix, plural_label(n), entry.msgstr[n].text);
    }
  } else {
    write_string(out, prefix, "msgstr",
                 entry.msgstr.empty() ? std::string() : entry.msgstr[0].text);
  }
  return out;
}

std::string write_po(const PO_FILE_TYPE& po) {
  std::string out;
  for (size_t i = 0; i < po.entries.size(); ++i) {
    if (i > 0) out += po_entry_separator;
    out += write_po_entry(po.entries[i]);
  }
  return out;
}
