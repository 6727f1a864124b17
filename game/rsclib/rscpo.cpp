#include "game/rsclib/rscpo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscformat.h"
#include "platform/pwork.h"

namespace {

constexpr const char* utf8_mark = "\xEF\xBB\xBF";
// The highest occurrence a msgctxt may name: no file holds more entries.
constexpr int32_t max_occurrence = rsc_max_file_entries;

bool is_continuation_byte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 character at pos (at most end), or 0.
size_t utf8_length(std::string_view bytes, size_t pos, size_t end) {
  auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code_point;
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > end) return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[pos + i]);
    if (!is_continuation_byte(next)) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  bool valid = code_point >= minimum && code_point <= 0x10FFFF &&
               (code_point < 0xD800 || code_point > 0xDFFF);
  return valid ? length : 0;
}

bool is_valid_utf8(const std::string& text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_length(text, pos, text.size());
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

constexpr uint64_t byte_ones = 0x0101010101010101ULL;
constexpr uint64_t byte_highs = 0x8080808080808080ULL;

bool has_zero_byte(uint64_t word) {
  return ((word - byte_ones) & ~word & byte_highs) != 0;
}

// Whether the eight bytes are printable ASCII that needs no look: none below
// 0x20 (so no NUL, no CR) and none above 0x7F. Most of a file is taken eight
// bytes a step so; a tab only sends its word to the byte-wise look.
bool is_plain_word(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return ((((word - byte_ones * 0x20) & ~word) | word) & byte_highs) == 0;
}

// Whether any of the eight bytes is a quote or a backslash.
bool has_string_stop(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return has_zero_byte(word ^ (byte_ones * '"')) ||
         has_zero_byte(word ^ (byte_ones * '\\'));
}

// Bytes that end a run of a quoted string's own bytes.
constexpr auto string_stops = [] {
  std::array<bool, 256> table{};
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

int octal_value(char digit) {
  return digit >= '0' && digit <= '7' ? digit - '0' : -1;
}

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// The byte a simple escape stands for, or -1.
int simple_escape(char ch) {
  switch (ch) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    case '\\':
      return '\\';
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '?':
      return '?';
    default:
      return -1;
  }
}

// One escape after its backslash at pos: the byte it stands for and the
// bytes it takes (backslash included), or a byte of -1 for a bad one.
struct ESCAPE_TYPE {
  int byte;
  size_t length;
};
ESCAPE_TYPE read_escape(std::string_view bytes, size_t pos, size_t end) {
  if (pos + 1 >= end) return {-1, 1};
  char ch = bytes[pos + 1];
  int simple = simple_escape(ch);
  if (simple >= 0) return {simple, 2};
  if (octal_value(ch) >= 0) {
    int value = 0;
    size_t length = 1;
    while (length < 4 && pos + length < end &&
           octal_value(bytes[pos + length]) >= 0) {
      value = value * 8 + octal_value(bytes[pos + length]);
      ++length;
    }
    return {value > 0xFF ? -1 : value, length};
  }
  if (ch == 'x') {
    int value = 0;
    size_t length = 2;
    while (length < 4 && pos + length < end &&
           hex_digit(bytes[pos + length]) >= 0) {
      value = value * 16 + hex_digit(bytes[pos + length]);
      ++length;
    }
    return {length == 2 ? -1 : value, length};
  }
  return {-1, 2};
}

// ---- Reading --------------------------------------------------------------

enum STAGE_TYPE {
  STAGE_NONE,
  STAGE_CONTEXT,
  STAGE_ID,
  STAGE_PLURAL,
  STAGE_STR
};

struct PARSER_TYPE {
  PARSER_TYPE(PO_FILE_TYPE& po, std::vector<RSC_FAULT_TYPE>& errors)
      : po(po), errors(errors) {}

  // The whole lines being read, and where they begin in the file.
  std::string_view bytes;
  size_t base = 0;
  PO_FILE_TYPE& po;
  std::vector<RSC_FAULT_TYPE>& errors;

  PO_ENTRY_TYPE entry;
  bool has_lines = false;  // the entry has any line yet
  STAGE_TYPE stage = STAGE_NONE;
  bool keyword_seen = false;  // it has a keyword line (and its obsolete state)
  bool broken = false;        // a fault in the entry: skipped to the next one
  PO_STRING_TYPE* open_string = nullptr;
  bool open_is_previous = false;
  // The live entries by a checksum of msgctxt and msgid, to find a second
  // one with both the same.
  std::unordered_map<uint64_t, std::vector<size_t>> seen;
  // An escape in the entry made a byte above 0x7F: only then can its
  // strings, joined, be invalid UTF-8 (every line was checked as read).
  bool escaped_high = false;
  bool stopped = false;

  // The line being read.
  int32_t line = 0;
  size_t line_start = 0;
  size_t line_end = 0;

  int32_t column_of(size_t offset) const {
    int32_t column = 1;
    for (size_t i = line_start; i < offset && i < line_end; ++i) {
      if (!is_continuation_byte(static_cast<unsigned char>(bytes[i]))) {
        ++column;
      }
    }
    return column;
  }

  void fail(PO_PLACE_TYPE place, std::string message) {
    if (stopped) return;
    errors.push_back(fault_at(place.line, place.column, std::move(message)));
    if (errors.size() >= po_max_errors) {
      errors.push_back(fault_at(
          place.line, place.column,
          format_text("%zu faults; reading stopped here", po_max_errors)));
      stopped = true;
    }
  }
  void fail_here(size_t offset, std::string message) {
    fail({line, column_of(offset)}, std::move(message));
    broken = true;
    open_string = nullptr;
  }

  void reset_entry() {
    entry = PO_ENTRY_TYPE();
    has_lines = false;
    keyword_seen = false;
    stage = STAGE_NONE;
    broken = false;
    open_string = nullptr;
    escaped_high = false;
  }

  bool check_string(const PO_STRING_TYPE& text) {
    if (!text.present || !escaped_high || is_valid_utf8(text.text)) {
      return true;
    }
    fail(text.keyword, "the string's escapes make invalid UTF-8");
    return false;
  }

  void finish_entry();
  void read_line();
  void start_entry_if_done(bool obsolete_line);
  void read_comment(size_t pos);
  void read_keyword_line(size_t pos, bool obsolete, bool previous);
  bool read_strings(size_t pos, PO_STRING_TYPE& text);
  void read_lines(std::string_view lines, size_t lines_base);
};

void PARSER_TYPE::finish_entry() {
  if (broken || !has_lines) {
    reset_entry();
    return;
  }
  if (stage == STAGE_NONE) {
    // Comments that no keyword follows belong to nothing.
    reset_entry();
    return;
  }
  bool sound = true;
  if (!entry.msgid.present) {
    fail(entry.place, "an entry without msgid");
    sound = false;
  } else if (entry.msgstr.empty()) {
    fail(entry.msgid.keyword, "msgid without msgstr");
    sound = false;
  }
  for (const PO_STRING_TYPE* text :
       {&entry.previous_msgctxt, &entry.previous_msgid,
        &entry.previous_msgid_plural, &entry.msgctxt, &entry.msgid,
        &entry.msgid_plural}) {
    sound = check_string(*text) && sound;
  }
  for (const PO_STRING_TYPE& text : entry.msgstr) {
    sound = check_string(text) && sound;
  }
  if (sound && !entry.obsolete) {
    uint64_t key = std::hash<std::string>{}(entry.msgctxt.text) * 31 +
                   std::hash<std::string>{}(entry.msgid.text) +
                   entry.msgctxt.present;
    std::vector<size_t>& same_key = seen[key];
    for (size_t earlier : same_key) {
      const PO_ENTRY_TYPE& first = po.entries[earlier];
      if (first.msgctxt.present == entry.msgctxt.present &&
          first.msgctxt.text == entry.msgctxt.text &&
          first.msgid.text == entry.msgid.text) {
        fail(entry.msgid.keyword,
             format_text("a second entry with this msgctxt and msgid; the "
                         "first is at line %d",
                         first.msgid.keyword.line));
        sound = false;
        break;
      }
    }
    if (sound) same_key.push_back(po.entries.size());
  }
  if (sound) {
    if (po.entries.size() >= po_max_entries) {
      fail(entry.place, format_text("more than %zu entries", po_max_entries));
      stopped = true;
    } else {
      po.entries.push_back(std::move(entry));
    }
  }
  reset_entry();
}

// A comment or keyword line that begins a new entry once the current one has
// its msgstr.
void PARSER_TYPE::start_entry_if_done(bool obsolete_line) {
  if (stage == STAGE_STR) finish_entry();
  if (!has_lines) {
    entry.place = {line, 1};
    entry.obsolete = obsolete_line;
    has_lines = true;
  }
}

void PARSER_TYPE::read_comment(size_t pos) {
  if (stage != STAGE_NONE && stage != STAGE_STR) {
    fail_here(pos, "a comment inside an entry, before its msgstr");
    return;
  }
  start_entry_if_done(false);
  open_string = nullptr;
  char kind = pos + 1 < line_end ? bytes[pos + 1] : '\0';
  auto rest_after = [&](size_t skip) {
    size_t from = pos + skip;
    if (from < line_end && bytes[from] == ' ') ++from;
    return std::string(bytes.substr(from, line_end - from));
  };
  if (kind == '.') {
    entry.extracted_comments.push_back(rest_after(2));
  } else if (kind == ':') {
    entry.references.push_back(rest_after(2));
  } else if (kind == ',') {
    std::string flags(bytes.substr(pos + 2, line_end - pos - 2));
    size_t start = 0;
    while (start <= flags.size()) {
      size_t comma = flags.find(',', start);
      if (comma == std::string::npos) comma = flags.size();
      size_t first = start;
      size_t last = comma;
      while (first < last && is_blank(flags[first])) ++first;
      while (last > first && is_blank(flags[last - 1])) --last;
      if (last > first)
        entry.flags.push_back(flags.substr(first, last - first));
      start = comma + 1;
    }
  } else {
    entry.translator_comments.push_back(
        std::string(bytes.substr(pos + 1, line_end - pos - 1)));
  }
}

// Quoted strings from pos to the end of the line, appended to text.
bool PARSER_TYPE::read_strings(size_t pos, PO_STRING_TYPE& text) {
  bool any = false;
  for (;;) {
    while (pos < line_end && is_blank(bytes[pos])) ++pos;
    if (pos >= line_end) break;
    if (bytes[pos] != '"') {
      fail_here(pos, any ? "text after the string's closing quote"
                         : "a quoted string was expected here");
      return false;
    }
    if (text.pieces.empty()) text.first_piece_line = line;
    text.pieces.push_back(base + pos);
    size_t at = pos + 1;
    bool closed = false;
    while (at < line_end) {
      size_t run = at;
      while (run + sizeof(uint64_t) <= line_end &&
             !has_string_stop(&bytes[run])) {
        run += sizeof(uint64_t);
      }
      while (run < line_end &&
             !string_stops[static_cast<unsigned char>(bytes[run])]) {
        ++run;
      }
      if (text.text.size() + (run - at) > po_max_string) {
        fail_here(pos, format_text("the string is longer than %zu bytes",
                                   po_max_string));
        return false;
      }
      text.text.append(bytes, at, run - at);
      at = run;
      if (at >= line_end) break;
      if (bytes[at] == '"') {
        closed = true;
        ++at;
        break;
      }
      ESCAPE_TYPE escape = read_escape(bytes, at, line_end);
      if (escape.byte < 0) {
        fail_here(at, "an escape sequence the reader does not know");
        return false;
      }
      if (escape.byte == 0) {
        fail_here(at, "an escape for a NUL byte, which no text may hold");
        return false;
      }
      escaped_high = escaped_high || escape.byte >= 0x80;
      text.text += static_cast<char>(escape.byte);
      at += escape.length;
    }
    if (!closed) {
      fail_here(pos, "the string has no closing quote on its line");
      return false;
    }
    any = true;
    pos = at;
  }
  if (!any) {
    fail_here(pos, "a quoted string was expected here");
    return false;
  }
  return true;
}

void PARSER_TYPE::read_keyword_line(size_t pos, bool obsolete, bool previous) {
  while (pos < line_end && is_blank(bytes[pos])) ++pos;
  if (pos >= line_end) {
    if (!previous) return;  // "#~" alone: an empty obsolete line
    fail_here(pos, "a keyword was expected after \"#|\"");
    return;
  }
  bool continuation = bytes[pos] == '"';
  size_t word_end = pos;
  while (word_end < line_end && !is_blank(bytes[word_end]) &&
         bytes[word_end] != '"') {
    ++word_end;
  }
  std::string word(bytes.substr(pos, word_end - pos));
  bool begins_entry =
      !continuation && (previous || word == "msgctxt" || word == "msgid");
  if (begins_entry) start_entry_if_done(obsolete);
  if (keyword_seen && entry.obsolete != obsolete) {
    fail_here(pos, "an entry that mixes obsolete (#~) and live lines");
    return;
  }
  if (continuation) {
    if (open_string == nullptr || open_is_previous != previous) {
      fail_here(pos, "a string that follows no keyword");
      return;
    }
    read_strings(pos, *open_string);
    return;
  }
  PO_PLACE_TYPE place{line, column_of(pos)};
  PO_STRING_TYPE* target = nullptr;
  if (previous) {
    if (stage != STAGE_NONE) {
      fail_here(pos, "a previous-source (#|) line after the entry's msgid");
      return;
    }
    if (word == "msgctxt") target = &entry.previous_msgctxt;
    if (word == "msgid") target = &entry.previous_msgid;
    if (word == "msgid_plural") target = &entry.previous_msgid_plural;
    if (target == nullptr) {
      fail_here(pos, "unknown keyword '" + word + "' after \"#|\"");
      return;
    }
    if (target->present) {
      fail_here(pos, "a second #| " + word + " in one entry");
      return;
    }
  } else if (word == "msgctxt" || word == "msgid") {
    if (word == "msgctxt" && stage != STAGE_NONE) {
      fail_here(pos, stage == STAGE_CONTEXT ? "a second msgctxt in one entry"
                                            : "msgctxt after the msgid");
      return;
    }
    if (word == "msgid" && stage != STAGE_NONE && stage != STAGE_CONTEXT) {
      fail_here(pos, "a second msgid before any msgstr");
      return;
    }
    target = word == "msgctxt" ? &entry.msgctxt : &entry.msgid;
    stage = word == "msgctxt" ? STAGE_CONTEXT : STAGE_ID;
  } else if (word == "msgid_plural") {
    if (stage != STAGE_ID) {
      fail_here(pos, "msgid_plural that follows no msgid");
      return;
    }
    target = &entry.msgid_plural;
    stage = STAGE_PLURAL;
  } else if (word == "msgstr") {
    if (entry.msgid_plural.present) {
      fail_here(pos, "a plural entry takes msgstr[0], msgstr[1], ...");
      return;
    }
    if (stage != STAGE_ID) {
      fail_here(pos, stage == STAGE_STR ? "a second msgstr in one entry"
                                        : "msgstr that follows no msgid");
      return;
    }
    entry.msgstr.emplace_back();
    target = &entry.msgstr.back();
    stage = STAGE_STR;
  } else if (word.size() > 8 && word.compare(0, 7, "msgstr[") == 0 &&
             word.back() == ']') {
    std::string number = word.substr(7, word.size() - 8);
    std::string expected = std::to_string(entry.msgstr.size());
    bool in_order = entry.msgid_plural.present &&
                    (stage == STAGE_PLURAL || stage == STAGE_STR) &&
                    number == expected;
    if (!in_order) {
      fail_here(pos, entry.msgid_plural.present
                         ? "expected msgstr[" + expected + "] here"
                         : "msgstr[N] without msgid_plural");
      return;
    }
    entry.msgstr.emplace_back();
    target = &entry.msgstr.back();
    stage = STAGE_STR;
  } else {
    fail_here(pos, "unknown keyword '" + word + "'");
    return;
  }
  if (!keyword_seen) {
    entry.obsolete = obsolete;
    keyword_seen = true;
  }
  target->present = true;
  target->keyword = place;
  open_string = target;
  open_is_previous = previous;
  read_strings(word_end, *target);
}

void PARSER_TYPE::read_line() {
  // Every byte of the line must be UTF-8 and no NUL.
  for (size_t pos = line_start; pos < line_end;) {
    if (pos + sizeof(uint64_t) <= line_end && is_plain_word(&bytes[pos])) {
      pos += sizeof(uint64_t);
      continue;
    }
    auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80 && byte != 0 && byte != '\r') {
      ++pos;
      continue;
    }
    // A letter of two bytes (U+0080 to U+07FF), as most accented ones are.
    if (byte >= 0xC2 && byte <= 0xDF && pos + 1 < line_end &&
        is_continuation_byte(static_cast<unsigned char>(bytes[pos + 1]))) {
      pos += 2;
      continue;
    }
    if (byte == 0) {
      fail_here(pos, "a NUL byte");
      return;
    }
    if (byte == '\r') {
      fail_here(pos, "a carriage return that ends no line");
      return;
    }
    size_t length = utf8_length(bytes, pos, line_end);
    if (length == 0) {
      fail_here(pos, format_text("byte 0x%02X does not begin a valid UTF-8 "
                                 "character",
                                 byte));
      return;
    }
    pos += length;
  }
  size_t pos = line_start;
  while (pos < line_end && is_blank(bytes[pos])) ++pos;
  if (pos >= line_end) {
    // A blank line ends the skipping of a broken entry.
    if (broken) reset_entry();
    return;
  }
  bool comment = bytes[pos] == '#';
  if (broken) {
    // The rest of a broken entry is skipped up to the next comment or blank
    // line, where the next entry begins.
    if (!comment) return;
    reset_entry();
  }
  if (!comment) {
    read_keyword_line(pos, false, false);
    return;
  }
  char kind = pos + 1 < line_end ? bytes[pos + 1] : '\0';
  if (kind == '~') {
    size_t rest = pos + 2;
    bool previous = rest < line_end && bytes[rest] == '|';
    read_keyword_line(previous ? rest + 1 : rest, true, previous);
  } else if (kind == '|') {
    read_keyword_line(pos + 2, false, true);
  } else {
    read_comment(pos);
  }
}

// Lines that end with a line end, but for the file's last.
void PARSER_TYPE::read_lines(std::string_view lines, size_t lines_base) {
  bytes = lines;
  base = lines_base;
  size_t pos = base == 0 && bytes.compare(0, 3, utf8_mark) == 0 ? 3 : 0;
  while (pos < bytes.size() && !stopped) {
    size_t newline = bytes.find('\n', pos);
    size_t next = newline == std::string::npos ? bytes.size() : newline + 1;
    ++line;
    line_start = pos;
    line_end = newline == std::string::npos ? bytes.size() : newline;
    if (line_end > line_start && bytes[line_end - 1] == '\r') --line_end;
    read_line();
    pos = next;
  }
}

// Hands a parser the whole lines of a file given piece by piece, cut
// anywhere: only a line that spans two pieces is copied.
struct LINE_FEEDER_TYPE {
  PARSER_TYPE& parser;
  size_t read;          // the file's offset of the next piece
  std::string pending;  // the start of a line whose end is still to come

  void add(std::string_view more) {
    size_t at = read;
    read += more.size();
    if (parser.stopped) return;
    if (!pending.empty()) {
      size_t newline = more.find('\n');
      if (newline == std::string_view::npos) {
        pending.append(more);
        return;
      }
      pending.append(more.substr(0, newline + 1));
      parser.read_lines(pending, at - (pending.size() - newline - 1));
      pending.clear();
      more.remove_prefix(newline + 1);
      at += newline + 1;
    }
    size_t last = more.rfind('\n');
    size_t whole = last == std::string_view::npos ? 0 : last + 1;
    if (whole > 0) parser.read_lines(more.substr(0, whole), at);
    pending.assign(more.substr(whole));
  }
  // The file's last line, which no line end may end.
  void finish() {
    if (!pending.empty() && !parser.stopped) {
      parser.read_lines(pending, read - pending.size());
    }
    pending.clear();
  }
};

// ---- Reading in parts ------------------------------------------------------

// Whether the line at pos begins an entry whatever the reader was in, as
// long as the entry before had its msgstr: a comment that is neither
// obsolete nor a previous source (either may continue a string), or a
// msgctxt or msgid keyword.
bool begins_entry_at(std::string_view bytes, size_t pos) {
  std::string_view rest = bytes.substr(pos);
  if (rest.size() >= 2 && rest[0] == '#')
    return rest[1] != '~' && rest[1] != '|';
  for (std::string_view keyword :
       {std::string_view("msgctxt"), std::string_view("msgid")}) {
    if (rest.size() > keyword.size() &&
        rest.compare(0, keyword.size(), keyword) == 0) {
      char after = rest[keyword.size()];
      return after == ' ' || after == '\t' || after == '"';
    }
  }
  return false;
}

// The first line at or after from that follows an empty line and begins an
// entry, where entries most likely meet; npos if there is none.
size_t entry_cut_after(std::string_view bytes, size_t from) {
  for (size_t newline = bytes.find('\n', from);
       newline != std::string_view::npos;
       newline = bytes.find('\n', newline + 1)) {
    size_t blank = newline + 1;
    if (blank < bytes.size() && bytes[blank] == '\r') ++blank;
    if (blank < bytes.size() && bytes[blank] == '\n' &&
        begins_entry_at(bytes, blank + 1)) {
      return blank + 1;
    }
  }
  return std::string_view::npos;
}

// Where entries are looked for around the place a part should begin: in
// windows of this size, up to the limit (a part that finds none there is
// left out, and its neighbour reads its bytes).
constexpr size_t cut_window_bytes = 64 * 1024;
constexpr size_t cut_search_limit = 8 * 1024 * 1024;
// A cut is taken only with this many bytes after it seen, so that the
// keyword that begins its line is seen whole.
constexpr size_t cut_lookahead = 16;

// The first cut at or after from, reading the file from source; npos for
// none, or a failed read.
int64_t find_cut(int64_t size, const PO_SOURCE_TYPE& source, int64_t from) {
  std::string window;
  // Line ends before this were looked at with every byte after them that
  // could matter, and refused.
  size_t looked = 0;
  while (window.size() < cut_search_limit) {
    int64_t start = from + static_cast<int64_t>(window.size());
    int64_t end =
        std::min<int64_t>(size, start + static_cast<int64_t>(cut_window_bytes));
    if (start >= end || !source(start, end, [&](std::string_view piece) {
          window.append(piece);
        })) {
      return -1;
    }
    size_t cut = entry_cut_after(window, looked);
    if (cut != std::string_view::npos &&
        (end == size || cut + cut_lookahead <= window.size())) {
      return from + static_cast<int64_t>(cut);
    }
    if (end == size) return -1;
    // A line end this close to the window's end is looked at again with
    // the bytes that follow it.
    constexpr size_t blank_line = 2;  // its own end and the blank line's
    looked = window.size() > cut_lookahead + blank_line
                 ? window.size() - cut_lookahead - blank_line
                 : 0;
  }
  return -1;
}

// One part of a file and the reading of it.
struct PART_TYPE {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  PARSER_TYPE parser{po, errors};
  // Read without a fault, and ended where its last entry was whole.
  bool sound = false;
};

void move_lines(PO_ENTRY_TYPE& entry, int32_t lines) {
  entry.place.line += lines;
  auto move = [lines](PO_STRING_TYPE& text) {
    if (text.present) text.keyword.line += lines;
    if (!text.pieces.empty()) text.first_piece_line += lines;
  };
  for (PO_STRING_TYPE* text : {&entry.previous_msgctxt, &entry.previous_msgid,
                               &entry.previous_msgid_plural, &entry.msgctxt,
                               &entry.msgid, &entry.msgid_plural}) {
    move(*text);
  }
  for (PO_STRING_TYPE& text : entry.msgstr) move(text);
}

}  // namespace

bool parse_po_in_parts(int64_t size, size_t wanted,
                       const PO_SOURCE_TYPE& source, PO_FILE_TYPE& po) {
  // The cuts are found first, by one thread, so that every part ends
  // exactly where the next begins.
  std::vector<int64_t> cuts{0};
  for (size_t k = 1; k < wanted; ++k) {
    int64_t target =
        static_cast<int64_t>(k) * (size / static_cast<int64_t>(wanted));
    int64_t cut = find_cut(size, source, std::max(cuts.back(), target));
    if (cut < 0) break;
    if (cut > cuts.back()) cuts.push_back(cut);
  }
  cuts.push_back(size);
  size_t count = cuts.size() - 1;
  if (count < 2) return false;
  std::vector<std::unique_ptr<PART_TYPE>> parts;
  for (size_t k = 0; k < count; ++k) {
    parts.push_back(std::make_unique<PART_TYPE>());
  }
  // A part that ran out of memory leaves the file to the straight reading.
  bool ran = pwork_run(count, [&](size_t k) {
    PART_TYPE& part = *parts[k];
    PARSER_TYPE& parser = part.parser;
    LINE_FEEDER_TYPE feeder{parser, static_cast<size_t>(cuts[k]), {}};
    bool read = source(cuts[k], cuts[k + 1], [&feeder](std::string_view piece) {
      feeder.add(piece);
    });
    feeder.finish();
    // The next part's first line would end this part's last entry, as the
    // end of the file ends the last part's.
    bool whole = k + 1 == count || !parser.has_lines ||
                 (parser.stage == STAGE_STR && !parser.broken);
    if (!parser.stopped) parser.finish_entry();
    part.sound = read && whole && !parser.stopped && part.errors.empty();
  });
  if (!ran) return false;
  size_t total = 0;
  std::unordered_map<uint64_t, size_t> keys;
  for (size_t k = 0; k < count; ++k) {
    if (!parts[k]->sound) return false;
    total += parts[k]->po.entries.size();
    for (const auto& seen : parts[k]->parser.seen) {
      if (!keys.emplace(seen.first, k).second) return false;
    }
  }
  if (total > po_max_entries) return false;
  po.entries.clear();
  po.entries.reserve(total);
  int32_t lines_before = 0;
  for (const std::unique_ptr<PART_TYPE>& part : parts) {
    for (PO_ENTRY_TYPE& entry : part->po.entries) {
      move_lines(entry, lines_before);
      po.entries.push_back(std::move(entry));
    }
    lines_before += part->parser.line;
  }
  return true;
}

namespace {

// ---- Writing --------------------------------------------------------------

// Bytes a string writes as they are.
constexpr auto plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x100; ++byte) table[byte] = byte != 0x7F;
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

void write_string(std::string& out, const char* prefix,
                  const std::string& keyword, const std::string& text) {
  size_t first_break = text.find('\n');
  bool several_lines =
      first_break != std::string::npos && first_break + 1 < text.size();
  out += prefix;
  out += keyword;
  out += " \"";
  if (!several_lines) {
    append_escaped(out, text, 0, text.size());
    out += "\"\n";
    return;
  }
  out += "\"\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out += prefix;
    out += '"';
    append_escaped(out, text, start, end);
    out += "\"\n";
    start = end;
  }
}

std::string plural_label(size_t n) {
  return "msgstr[" + std::to_string(n) + "]";
}

}  // namespace

bool PO_ENTRY_TYPE::has_flag(const char* flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool PO_ENTRY_TYPE::is_header() const {
  return !obsolete && !msgctxt.present && msgid.present && msgid.text.empty();
}

bool PO_ENTRY_TYPE::is_translated() const {
  if (obsolete || is_fuzzy() || msgstr.empty()) return false;
  for (const PO_STRING_TYPE& text : msgstr) {
    if (text.text.empty()) return false;
  }
  return true;
}

struct PO_READER_TYPE::PARSER_BOX_TYPE {
  PARSER_TYPE parser;
  LINE_FEEDER_TYPE feeder{parser, 0, {}};
};

PO_READER_TYPE::PO_READER_TYPE(PO_FILE_TYPE& po,
                               std::vector<RSC_FAULT_TYPE>& errors)
    : box(new PARSER_BOX_TYPE{PARSER_TYPE(po, errors)}) {
  po.entries.clear();
  errors.clear();
}

PO_READER_TYPE::~PO_READER_TYPE() = default;

void PO_READER_TYPE::add(std::string_view more) {
  box->feeder.add(more);
}

bool PO_READER_TYPE::finish() {
  PARSER_TYPE& parser = box->parser;
  box->feeder.finish();
  if (!parser.stopped) parser.finish_entry();
  return parser.errors.empty();
}

bool parse_po(std::string_view bytes, PO_FILE_TYPE& po,
              std::vector<RSC_FAULT_TYPE>& errors) {
  return parse_po_parts(bytes, pwork_parts(bytes.size()), po, errors);
}

bool parse_po_parts(std::string_view bytes, size_t parts, PO_FILE_TYPE& po,
                    std::vector<RSC_FAULT_TYPE>& errors) {
  auto source = [bytes](int64_t from, int64_t to,
                        const std::function<void(std::string_view)>& take) {
    take(bytes.substr(static_cast<size_t>(from),
                      static_cast<size_t>(to - from)));
    return true;
  };
  if (parts >= 2 && parse_po_in_parts(static_cast<int64_t>(bytes.size()), parts,
                                      source, po)) {
    errors.clear();
    return true;
  }
  PO_READER_TYPE reader(po, errors);
  reader.add(bytes);
  return reader.finish();
}

PO_PLACE_TYPE po_place_of(std::string_view bytes, const PO_STRING_TYPE& text,
                          size_t offset) {
  if (text.pieces.empty() || text.pieces.back() >= bytes.size() ||
      offset > text.text.size()) {
    return text.keyword;
  }
  // The piece that holds offset: the last one whose bytes begin at or
  // before it in the joined string. Each piece's length is read again from
  // the file, as the reader decoded it.
  size_t piece = 0;
  size_t piece_start = 0;
  size_t joined = 0;
  for (size_t k = 0; k < text.pieces.size() && joined <= offset; ++k) {
    piece = k;
    piece_start = joined;
    size_t at = text.pieces[k] + 1;
    while (at < bytes.size() && bytes[at] != '"' && bytes[at] != '\n') {
      at += bytes[at] == '\\' ? read_escape(bytes, at, bytes.size()).length : 1;
      ++joined;
    }
  }
  size_t quote = text.pieces[piece];
  const char* first = bytes.data() + text.pieces[0];
  PO_PLACE_TYPE place;
  place.line = text.first_piece_line + static_cast<int32_t>(std::count(
                                           first, bytes.data() + quote, '\n'));
  size_t line_start = bytes.rfind('\n', quote);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  if (line_start == 0 && bytes.compare(0, 3, utf8_mark) == 0) line_start = 3;
  place.column = 1;
  for (size_t i = line_start; i < quote; ++i) {
    place.column += !is_continuation_byte(static_cast<unsigned char>(bytes[i]));
  }
  ++place.column;  // past the opening quote
  size_t at = quote + 1;
  size_t decoded = piece_start;
  while (decoded < offset && at < bytes.size() && bytes[at] != '"' &&
         bytes[at] != '\n') {
    if (bytes[at] == '\\') {
      ESCAPE_TYPE escape = read_escape(bytes, at, bytes.size());
      at += escape.length;
      place.column += static_cast<int32_t>(escape.length);
      ++decoded;
      continue;
    }
    size_t length = utf8_length(bytes, at, bytes.size());
    if (length == 0) length = 1;
    if (decoded + length > offset) break;  // inside this character
    at += length;
    decoded += length;
    ++place.column;
  }
  return place;
}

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
  out += "\n";
  return out;
}

std::string write_po(const PO_FILE_TYPE& po) {
  std::string out;
  for (const PO_ENTRY_TYPE& entry : po.entries) out += write_po_entry(entry);
  return out;
}

std::string po_header_field(const PO_ENTRY_TYPE& header, const char* name) {
  if (header.msgstr.empty()) return "";
  const std::string& text = header.msgstr[0].text;
  std::string key = std::string(name) + ":";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, key.size(), key) == 0) {
      size_t value = start + key.size();
      while (value < end && is_blank(text[value])) ++value;
      return text.substr(value, end - value);
    }
    start = end + 1;
  }
  return "";
}

bool po_header_is_utf8(const PO_ENTRY_TYPE& header) {
  std::string type = po_header_field(header, "Content-Type");
  for (char& ch : type) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  size_t at = type.find("charset=");
  if (at == std::string::npos) return true;
  std::string charset = type.substr(at + 8);
  size_t end = charset.find_first_of("; \t");
  if (end != std::string::npos) charset.resize(end);
  return charset == "utf-8" || charset == "utf8" || charset == "ascii" ||
         charset == "us-ascii";
}

PO_ENTRY_TYPE po_header_entry(const PO_HEADER_INFO_TYPE& info) {
  PO_ENTRY_TYPE header;
  header.translator_comments.push_back(" The texts of " + info.project + ".");
  std::string revision = info.date;
  std::string translator;
  std::string team;
  if (info.template_file) {
    // The placeholders that the translators' tools fill in.
    header.flags.push_back("fuzzy");
    revision = "YEAR-MO-DA HO:MI+ZONE";
    translator = "FULL NAME <EMAIL@ADDRESS>";
    team = "LANGUAGE <LL@li.org>";
  }
  header.msgid.present = true;
  header.msgstr.emplace_back();
  header.msgstr[0].present = true;
  header.msgstr[0].text = "Project-Id-Version: " + info.project + "\n" +
                          "Report-Msgid-Bugs-To: \n" +
                          "POT-Creation-Date: " + info.date + "\n" +
                          "PO-Revision-Date: " + revision + "\n" +
                          "Last-Translator: " + translator + "\n" +
                          "Language-Team: " + team + "\n" +
                          "Language: \n"
                          "MIME-Version: 1.0\n"
                          "Content-Type: text/plain; charset=UTF-8\n"
                          "Content-Transfer-Encoding: 8bit\n"
                          "X-Generator: " +
                          info.generator + "\n";
  return header;
}

std::string po_context(int16_t text_index, int32_t occurrence) {
  std::string context = std::to_string(text_index);
  if (occurrence >= 2) context += "#" + std::to_string(occurrence);
  return context;
}

std::vector<std::string> po_contexts(const std::vector<int16_t>& text_indexes) {
  std::map<int16_t, int32_t> seen;
  std::vector<std::string> contexts;
  contexts.reserve(text_indexes.size());
  for (int16_t text_index : text_indexes) {
    contexts.push_back(po_context(text_index, ++seen[text_index]));
  }
  return contexts;
}

bool parse_po_context(const std::string& context, int16_t& text_index,
                      int32_t& occurrence) {
  // Only the forms po_context writes: no sign but "-", no leading zeros.
  auto number = [](const std::string& digits, int64_t limit, int64_t& value) {
    if (digits.empty() || digits.size() > 6) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    value = 0;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    return value <= limit;
  };
  size_t hash = context.find('#');
  std::string index_part = context.substr(0, hash);
  bool negative = !index_part.empty() && index_part[0] == '-';
  int64_t value = 0;
  if (!number(index_part.substr(negative ? 1 : 0), negative ? 32768 : 32767,
              value) ||
      (negative && value == 0)) {
    return false;
  }
  int64_t count = 1;
  if (hash != std::string::npos &&
      (!number(context.substr(hash + 1), max_occurrence, count) || count < 2)) {
    return false;
  }
  text_index = static_cast<int16_t>(negative ? -value : value);
  occurrence = static_cast<int32_t>(count);
  return true;
}

std::string po_text_of_record(const std::string& record) {
  std::string text = lossless_export(record, CHARSET_CP437);
  text.pop_back();  // the lossless file's own line end
  return text;
}

bool po_record_of_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error) {
  // A byte order mark would be taken for the file's own; a carriage return
  // would be read as part of a line end.
  if (text.compare(0, 3, utf8_mark) == 0) {
    error = fault_at(1, 1, "U+FEFF has no character in code page 437");
    return false;
  }
  size_t carriage_return = text.find('\r');
  if (carriage_return != std::string::npos) {
    size_t line_start = text.rfind('\n', carriage_return);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    int32_t column = 1;
    for (size_t i = line_start; i < carriage_return; ++i) {
      column += !is_continuation_byte(static_cast<unsigned char>(text[i]));
    }
    auto line = static_cast<int32_t>(
        1 + std::count(text.begin(), text.begin() + line_start, '\n'));
    error = fault_at(line, column, "a carriage return; write it as {0D}");
    return false;
  }
  // The lossless reader drops a file's final line end, so one is added; in
  // a buffer kept between calls, as an import reads many texts.
  thread_local std::string file;
  file.assign(text);
  file += '\n';
  return lossless_import(file, CHARSET_CP437, record, error);
}

size_t po_text_offset(const std::string& text, int32_t line, int32_t column) {
  int32_t at_line = 1;
  int32_t at_column = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (is_continuation_byte(byte)) continue;
    if (at_line == line && at_column == column) return i;
    if (byte == '\n') {
      ++at_line;
      at_column = 1;
    } else {
      ++at_column;
    }
  }
  return text.size();
}

PO_ENTRY_TYPE po_text_entry(int16_t text_index, int32_t occurrence,
                            int32_t position, const std::string& record,
                            const std::string* translation) {
  PO_ENTRY_TYPE entry;
  int32_t lines = 1;
  for (char ch : record) {
    auto byte = static_cast<unsigned char>(ch);
    lines += byte == rsc_code_line_break || byte == rsc_code_centred_break;
  }
  entry.extracted_comments.push_back(
      format_text("position %d, %zu byte%s, %d line%s", position, record.size(),
                  record.size() == 1 ? "" : "s", lines, lines == 1 ? "" : "s"));
  if (occurrence >= 2) {
    // The rebuild changes the first entry of a text index only.
    entry.extracted_comments.push_back(
        format_text("entry %d of text index %d; an import keeps it as it is",
                    occurrence, text_index));
  }
  entry.msgctxt.present = true;
  entry.msgctxt.text = po_context(text_index, occurrence);
  entry.msgid.present = true;
  entry.msgid.text = po_text_of_record(record);
  entry.msgstr.emplace_back();
  entry.msgstr[0].present = true;
  if (translation != nullptr && *translation != record) {
    std::string text = po_text_of_record(*translation);
    const std::string& source = entry.msgid.text;
    auto starts = [](const std::string& s) {
      return !s.empty() && s.front() == '\n';
    };
    auto ends = [](const std::string& s) {
      return !s.empty() && s.back() == '\n';
    };
    if (starts(text) != starts(source) || ends(text) != ends(source)) {
      entry.translator_comments.push_back(
          " The translation starts or ends with a line break where the "
          "source does not, or the other way round.");
      entry.flags.push_back("fuzzy");
    }
    entry.msgstr[0].text = std::move(text);
  }
  return entry;
}

PO_OUTCOME_TYPE po_outcome(const std::string& msgid,
                           const std::string& translation,
                           const std::string& current,
                           const uint64_t* last_written) {
  MERGE_SIDES_TYPE sides;
  sides.same = current == translation;
  if (sides.same) return merge_fate(sides);
  // One buffer for the lossless form of every text an import compares, so
  // that a large import neither allocates nor touches new memory for each.
  thread_local std::string lossless;
  lossless_export(current, CHARSET_CP437, lossless);
  // The lossless form ends with the file's line end, which a msgid lacks.
  bool at_source = lossless.size() == msgid.size() + 1 &&
                   lossless.compare(0, msgid.size(), msgid) == 0;
  sides.changed_in_file =
      !at_source &&
      (last_written == nullptr || text_checksum(current) != *last_written);
  sides.changed_incoming = !sides.changed_in_file || last_written == nullptr ||
                           text_checksum(translation) != *last_written;
  return merge_fate(sides);
}

namespace {
constexpr const char* po_record_first_line = "rsctool imported 1";
}

std::string po_record_name(const std::string& resource_name) {
  return resource_name + ".imported";
}

std::string write_po_record(const PO_RECORD_TYPE& record) {
  std::string out = std::string(po_record_first_line) + "\n";
  for (const auto& [context, checksum] : record) {
    out += context + " " + checksum_hex(checksum) + "\n";
  }
  return out;
}

bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error) {
  record.clear();
  int32_t line = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    start = end + 1;
    ++line;
    if (line == 1) {
      if (text != po_record_first_line) {
        error = fault_at(1, 1, "not an import record");
        return false;
      }
      continue;
    }
    size_t space = text.find(' ');
    int16_t index = 0;
    int32_t occurrence = 0;
    uint64_t checksum = 0;
    if (space == std::string::npos ||
        !parse_po_context(text.substr(0, space), index, occurrence) ||
        !parse_checksum_hex(text.substr(space + 1), checksum)) {
      error = fault_at(line, 1, "expected a msgctxt and a checksum");
      return false;
    }
    record[text.substr(0, space)] = checksum;
  }
  if (line == 0) {
    error = fault_at(0, 0, "the import record is empty");
    return false;
  }
  return true;
}
