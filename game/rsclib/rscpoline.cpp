#include "game/rsclib/rscpoline.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/rsclib/rscpo.h"
#include "game/rsclib/rsctext.h"

namespace {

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

// Whether the quoted strings from pos to end are read without a fault and
// their every byte is one a line may hold; their decoded size and whether an
// escape made a byte above 0x7F. One look at each byte, for the facts: a
// line it refuses is read again in full, so it may refuse more than the
// reader would (a string too long), never less.
bool measure_strings(std::string_view bytes, size_t pos, size_t end,
                     size_t& size, bool& high) {
  bool any = false;
  for (;;) {
    while (pos < end && po_is_blank(bytes[pos])) ++pos;
    if (pos >= end) break;
    if (bytes[pos] != '"') return false;
    size_t at = pos + 1;
    bool closed = false;
    while (at < end) {
      while (at + sizeof(uint64_t) <= end && is_plain_word(&bytes[at]) &&
             !has_string_stop(&bytes[at])) {
        at += sizeof(uint64_t);
        size += sizeof(uint64_t);
      }
      if (at >= end) break;
      auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == '"') {
        closed = true;
        ++at;
        break;
      }
      if (byte == '\\') {
        PO_ESCAPE_TYPE escape = read_po_escape(bytes, at, end);
        if (escape.byte <= 0) return false;
        high = high || escape.byte >= 0x80;
        ++size;
        at += escape.length;
        continue;
      }
      size_t length = byte < 0x80 ? 1 : utf8_length(bytes, at, end);
      if (byte == 0 || byte == '\r' || length == 0) return false;
      at += length;
      size += length;
    }
    if (!closed) return false;
    any = true;
    pos = at;
  }
  return any && size <= po_max_string;
}

}  // namespace

// Every byte of a line must be UTF-8 and no NUL.
PO_LINE_FAULT_TYPE po_find_bad_byte(std::string_view bytes, size_t start,
                                    size_t end) {
  for (size_t pos = start; pos < end;) {
    if (pos + sizeof(uint64_t) <= end && is_plain_word(&bytes[pos])) {
      pos += sizeof(uint64_t);
      continue;
    }
    auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80 && byte != 0 && byte != '\r') {
      ++pos;
      continue;
    }
    // A letter of two bytes (U+0080 to U+07FF), as most accented ones are.
    if (byte >= 0xC2 && byte <= 0xDF && pos + 1 < end &&
        is_utf8_continuation(static_cast<unsigned char>(bytes[pos + 1]))) {
      pos += 2;
      continue;
    }
    if (byte == 0) return {pos, "a NUL byte"};
    if (byte == '\r') return {pos, "a carriage return that ends no line"};
    size_t length = utf8_length(bytes, pos, end);
    if (length == 0) {
      return {pos, format_text("byte 0x%02X does not begin a valid UTF-8 "
                               "character",
                               byte)};
    }
    pos += length;
  }
  return {};
}

PO_KEYWORD_TYPE po_find_keyword(std::string_view bytes, size_t pos,
                                size_t end) {
  PO_KEYWORD_TYPE keyword;
  while (pos < end && po_is_blank(bytes[pos])) ++pos;
  keyword.at = pos;
  keyword.strings = pos;
  if (pos >= end) return keyword;
  keyword.continuation = bytes[pos] == '"';
  if (keyword.continuation) return keyword;
  while (keyword.strings < end && !po_is_blank(bytes[keyword.strings]) &&
         bytes[keyword.strings] != '"') {
    ++keyword.strings;
  }
  return keyword;
}

PO_LINE_SHAPE_TYPE po_shape_of_line(std::string_view bytes, size_t start,
                                    size_t end) {
  PO_LINE_SHAPE_TYPE shape;
  size_t pos = start;
  while (pos < end && po_is_blank(bytes[pos])) ++pos;
  shape.first = pos;
  shape.after_marks = pos;
  if (pos >= end || bytes[pos] != '#') return shape;
  char kind = pos + 1 < end ? bytes[pos + 1] : '\0';
  if (kind == '~') {
    size_t rest = pos + 2;
    shape.obsolete = true;
    shape.previous = rest < end && bytes[rest] == '|';
    shape.after_marks = shape.previous ? rest + 1 : rest;
  } else if (kind == '|') {
    shape.previous = true;
    shape.after_marks = pos + 2;
  } else {
    shape.comment = true;
  }
  return shape;
}

// Quoted strings from pos to end, size bytes long so far: each piece's
// quote in pieces and its bytes in text where they are given (else only
// counted in size), and in high whether an escape made a byte above 0x7F.
// The fault of the first piece that has one.
PO_LINE_FAULT_TYPE po_scan_strings(std::string_view bytes, size_t pos,
                                   size_t end, size_t& size, bool& high,
                                   std::string* text,
                                   std::vector<size_t>* pieces, size_t base) {
  bool any = false;
  for (;;) {
    while (pos < end && po_is_blank(bytes[pos])) ++pos;
    if (pos >= end) break;
    if (bytes[pos] != '"') {
      return {pos, any ? "text after the string's closing quote"
                       : "a quoted string was expected here"};
    }
    if (pieces != nullptr) pieces->push_back(base + pos);
    size_t at = pos + 1;
    bool closed = false;
    while (at < end) {
      size_t run = at;
      while (run + sizeof(uint64_t) <= end && !has_string_stop(&bytes[run])) {
        run += sizeof(uint64_t);
      }
      while (run < end &&
             !string_stops[static_cast<unsigned char>(bytes[run])]) {
        ++run;
      }
      if (size + (run - at) > po_max_string) {
        return {pos, format_text("the string is longer than %zu bytes",
                                 po_max_string)};
      }
      if (text != nullptr) text->append(bytes, at, run - at);
      size += run - at;
      at = run;
      if (at >= end) break;
      if (bytes[at] == '"') {
        closed = true;
        ++at;
        break;
      }
      PO_ESCAPE_TYPE escape = read_po_escape(bytes, at, end);
      if (escape.byte < 0) {
        return {at, "an escape sequence the reader does not know"};
      }
      if (escape.byte == 0) {
        return {at, "an escape for a NUL byte, which no text may hold"};
      }
      high = high || escape.byte >= 0x80;
      if (text != nullptr) *text += static_cast<char>(escape.byte);
      ++size;
      at += escape.length;
    }
    if (!closed) return {pos, "the string has no closing quote on its line"};
    any = true;
    pos = at;
  }
  if (!any) return {pos, "a quoted string was expected here"};
  return {};
}

bool po_is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

PO_ESCAPE_TYPE read_po_escape(std::string_view bytes, size_t pos, size_t end) {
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
           hex_digit_value(bytes[pos + length]) >= 0) {
      value = value * 16 + hex_digit_value(bytes[pos + length]);
      ++length;
    }
    return {length == 2 ? -1 : value, length};
  }
  return {-1, 2};
}

PO_LINE_LOOK_TYPE po_look_at_line(std::string_view bytes, size_t start,
                                  size_t end) {
  PO_LINE_LOOK_TYPE look;
  look.head_end = end;
  PO_LINE_SHAPE_TYPE shape = po_shape_of_line(bytes, start, end);
  PO_KEYWORD_TYPE keyword;
  bool has_strings = shape.first < end && !shape.comment;
  if (has_strings) {
    keyword = po_find_keyword(bytes, shape.after_marks, end);
    has_strings = keyword.at < end;
  }
  // The bytes before the strings looked at here, the strings' own as they
  // are measured.
  size_t looked_to = has_strings ? keyword.strings : end;
  if (po_find_bad_byte(bytes, start, looked_to).at != std::string_view::npos) {
    look.facts = po_facts_bad_byte;
    return look;
  }
  look.blank = shape.first >= end;
  if (look.blank) return look;
  if (shape.comment) {
    look.head_end = std::min(end, shape.first + 2);  // "#" and its kind
    return look;
  }
  if (!has_strings) return look;
  look.head_end = std::min(end, keyword.strings + 1);
  size_t size = 0;
  bool high = false;
  if (!measure_strings(bytes, keyword.strings, end, size, high) ||
      size > po_facts_size) {
    look.facts = po_facts_bad_strings;
    return look;
  }
  look.facts =
      static_cast<PO_LINE_FACTS_TYPE>(size) | (high ? po_facts_high : 0);
  look.plain_string = keyword.continuation &&
                      shape.after_marks == shape.first &&
                      bytes[shape.first] != '#';
  return look;
}
