#include "game/rsclib/rscpoparse.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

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

// A fault found in a line's bytes: where, and what; at npos for none.
struct LINE_FAULT_TYPE {
  size_t at = std::string_view::npos;
  std::string message;
};

// Every byte of a line must be UTF-8 and no NUL.
LINE_FAULT_TYPE find_bad_byte(std::string_view bytes, size_t start,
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

// Where the keyword of a line stands, from pos (after its marks): its first
// byte that is no blank (end for none), whether it is a string with no
// keyword before it, and where its quoted strings begin.
struct KEYWORD_TYPE {
  size_t at = 0;
  bool continuation = false;
  size_t strings = 0;
};

KEYWORD_TYPE find_keyword(std::string_view bytes, size_t pos, size_t end) {
  KEYWORD_TYPE keyword;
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

// What kind a line is, by its bytes alone.
struct LINE_SHAPE_TYPE {
  size_t first = 0;      // its first byte that is no blank; end for none
  bool comment = false;  // a comment of no keyword: "#", "#.", "#:", "#,"
  bool obsolete = false;
  bool previous = false;
  size_t after_marks = 0;  // a keyword line's first byte after "#~", "#|"
};

LINE_SHAPE_TYPE shape_of_line(std::string_view bytes, size_t start,
                              size_t end) {
  LINE_SHAPE_TYPE shape;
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
LINE_FAULT_TYPE scan_strings(std::string_view bytes, size_t pos, size_t end,
                             size_t& size, bool& high, std::string* text,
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
  LINE_SHAPE_TYPE shape = shape_of_line(bytes, start, end);
  KEYWORD_TYPE keyword;
  bool has_strings = shape.first < end && !shape.comment;
  if (has_strings) {
    keyword = find_keyword(bytes, shape.after_marks, end);
    has_strings = keyword.at < end;
  }
  // The bytes before the strings looked at here, the strings' own as they
  // are measured.
  size_t looked_to = has_strings ? keyword.strings : end;
  if (find_bad_byte(bytes, start, looked_to).at != std::string_view::npos) {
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

uint64_t po_entry_key(const PO_ENTRY_TYPE& entry) {
  return std::hash<std::string>{}(entry.msgctxt.text) * 31 +
         std::hash<std::string>{}(entry.msgid.text) + entry.msgctxt.present;
}

int32_t PO_PARSER_TYPE::column_of(size_t offset) const {
  int32_t column = 1;
  for (size_t i = line_start; i < offset && i < line_end; ++i) {
    if (!is_utf8_continuation(static_cast<unsigned char>(bytes[i]))) {
      ++column;
    }
  }
  return column;
}

void PO_PARSER_TYPE::fail(PO_PLACE_TYPE place, std::string message) {
  if (stopped) return;
  if (scanning()) {
    // The checker counts these with its own toward the limit: the scan's
    // alone reach it no sooner than all of them.
    PO_EVENT_TYPE event;
    event.fault = fault_at(place.line, place.column, std::move(message));
    events.push_back(std::move(event));
    stopped = events.size() - entries_ended >= po_max_errors;
    return;
  }
  errors.push_back(fault_at(place.line, place.column, std::move(message)));
  if (errors.size() >= po_max_errors) {
    errors.push_back(fault_at(
        place.line, place.column,
        format_text("%zu faults; reading stopped here", po_max_errors)));
    stopped = true;
  }
}

void PO_PARSER_TYPE::fail_here(size_t offset, std::string message) {
  fail({line, column_of(offset)}, std::move(message));
  broken = true;
  open_string = nullptr;
}

void PO_PARSER_TYPE::reset_entry() {
  entry = PO_ENTRY_TYPE();
  has_lines = false;
  keyword_seen = false;
  stage = STAGE_NONE;
  broken = false;
  open_string = nullptr;
  escaped_high = false;
}

bool PO_PARSER_TYPE::check_string(const PO_STRING_TYPE& text) {
  if (!text.present || !escaped_high || is_valid_utf8(text.text)) {
    return true;
  }
  fail(text.keyword, "the string's escapes make invalid UTF-8");
  return false;
}

void PO_PARSER_TYPE::finish_entry() {
  if (broken || !has_lines) {
    reset_entry();
    return;
  }
  if (stage == STAGE_NONE) {
    // Comments that no keyword follows belong to nothing.
    reset_entry();
    return;
  }
  if (scanning()) {
    // Every entry with no fault in its lines is checked by the checker,
    // once decoded. More than the entries and faults it may take cannot
    // all be checked: the reading stops at one of them.
    PO_EVENT_TYPE event;
    event.is_entry = true;
    event.from = entry_from;
    event.to = ended ? file_end : base + line_start;
    event.first_line = entry.place.line;
    events.push_back(std::move(event));
    stopped = ++entries_ended > po_max_entries + po_max_errors;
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
    std::vector<size_t>& same_key =
        seen[known_key != nullptr ? *known_key : po_entry_key(entry)];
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
void PO_PARSER_TYPE::start_entry_if_done(bool obsolete_line) {
  if (stage == STAGE_STR) finish_entry();
  if (!has_lines) {
    entry.place = {line, 1};
    entry.obsolete = obsolete_line;
    entry_from = base + line_start;
    has_lines = true;
  }
}

void PO_PARSER_TYPE::read_comment(size_t pos) {
  if (stage != STAGE_NONE && stage != STAGE_STR) {
    fail_here(pos, "a comment inside an entry, before its msgstr");
    return;
  }
  start_entry_if_done(false);
  open_string = nullptr;
  if (scanning()) return;  // the decoder reads what it says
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
      while (first < last && po_is_blank(flags[first])) ++first;
      while (last > first && po_is_blank(flags[last - 1])) --last;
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
bool PO_PARSER_TYPE::read_strings(size_t pos, PO_STRING_TYPE& text) {
  if (scanning() && facts_known) {
    // The line's facts give what its strings come to; the reader of the
    // facts gives the whole line where they fail, or could make the string
    // too long.
    size_t size = line_facts & po_facts_size;
    if ((line_facts & po_facts_bad_strings) == 0 &&
        open_size + size <= po_max_string) {
      open_size += size;
      escaped_high = escaped_high || (line_facts & po_facts_high) != 0;
      return true;
    }
  } else if (text.pieces.empty()) {
    text.first_piece_line = line;
  }
  bool decode = !scanning();
  LINE_FAULT_TYPE fault = scan_strings(
      bytes, pos, line_end, open_size, escaped_high,
      decode ? &text.text : nullptr, decode ? &text.pieces : nullptr, base);
  if (fault.at == std::string_view::npos) return true;
  fail_here(fault.at, std::move(fault.message));
  return false;
}

void PO_PARSER_TYPE::read_keyword_line(size_t pos, bool obsolete,
                                       bool previous) {
  KEYWORD_TYPE keyword = find_keyword(bytes, pos, line_end);
  pos = keyword.at;
  if (pos >= line_end) {
    if (!previous) return;  // "#~" alone: an empty obsolete line
    fail_here(pos, "a keyword was expected after \"#|\"");
    return;
  }
  bool continuation = keyword.continuation;
  size_t word_end = keyword.strings;
  std::string word(bytes.substr(pos, continuation ? 0 : word_end - pos));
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
  open_size = 0;
  read_strings(word_end, *target);
}

void PO_PARSER_TYPE::read_line() {
  bool look =
      facts_known ? (line_facts & po_facts_bad_byte) != 0 : !bytes_sound;
  if (look) {
    LINE_FAULT_TYPE fault = find_bad_byte(bytes, line_start, line_end);
    if (fault.at != std::string_view::npos) {
      fail_here(fault.at, std::move(fault.message));
      return;
    }
  }
  LINE_SHAPE_TYPE shape = shape_of_line(bytes, line_start, line_end);
  size_t pos = shape.first;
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
  if (shape.comment) {
    read_comment(pos);
  } else {
    read_keyword_line(shape.after_marks, shape.obsolete, shape.previous);
  }
}

void PO_PARSER_TYPE::read_lines(std::string_view lines, size_t lines_base) {
  bytes = lines;
  base = lines_base;
  for_each_po_line(bytes, base, [this](size_t start, size_t end, size_t) {
    if (stopped) return false;
    ++line;
    line_start = start;
    line_end = end;
    read_line();
    return true;
  });
}

void PO_PARSER_TYPE::read_one_line(std::string_view text, size_t line_base) {
  bytes = text;
  base = line_base;
  ++line;
  line_start = 0;
  line_end = text.size();
  read_line();
}
