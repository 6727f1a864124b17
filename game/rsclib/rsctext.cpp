#include "game/rsclib/rsctext.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "COMMON/gentypes.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscchars.h"
#include "game/rsclib/rscunicode.h"
#include "platform/pstream.h"

namespace {

// Longest token name looked for behind a "{".
constexpr size_t max_token_name = 16;

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::array<uint16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// The byte of a code point in code page 437; -1 when it has none. Sorted
// once, so that a large import stays a lookup per character.
int cp437_byte(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  static const std::vector<std::pair<uint32_t, int>> sorted = [] {
    std::vector<std::pair<uint32_t, int>> table;
    for (int i = 0; i < 128; ++i)
      table.emplace_back(cp437_high[static_cast<size_t>(i)], 0x80 + i);
    std::sort(table.begin(), table.end());
    return table;
  }();
  auto found = std::lower_bound(sorted.begin(), sorted.end(),
                                std::make_pair(code_point, 0));
  if (found == sorted.end() || found->first != code_point) return -1;
  return found->second;
}

bool is_printable_ascii(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

// Bytes that stand for themselves in a lossless file: printable ASCII but the
// token's opening brace. A table, since most of a file is scanned by it.
constexpr auto plain_run_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte <= 0x7E; ++byte)
    table[static_cast<size_t>(byte)] = byte != '{';
  return table;
}();

// Whether any of the eight bytes of word is not a plain byte: below 0x20,
// above 0x7E, or the brace. Lets the scan of a run take eight bytes a step.
bool has_non_plain_byte(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  uint64_t above_tilde = ((word + ones * (127 - 0x7E)) | word) & highs;
  uint64_t braces = word ^ (ones * '{');
  uint64_t brace_found = (braces - ones) & ~braces & highs;
  return (below_space | above_tilde | brace_found) != 0;
}

bool is_name_char(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
         (ch >= 'A' && ch <= 'Z');
}

bool fail_at(RSC_FAULT_TYPE& error, int32_t line, int32_t column,
             std::string message) {
  error.line = line;
  error.column = column;
  error.message = std::move(message);
  return false;
}

bool check_record_length(const std::string& record, RSC_FAULT_TYPE& error) {
  if (record.size() <= rsc_max_record) return true;
  return fail_at(error, 0, 0,
                 format_text("the text is %zu bytes long with its end code, "
                             "more than the 65,535 a text can hold",
                             record.size()));
}

// Walks a file's characters with their line and column, the way an editor
// shows them.
struct CURSOR_TYPE {
  const std::string& bytes;
  size_t pos;
  size_t end;
  int32_t line = 1;
  int32_t column = 1;

  bool at_end() const { return pos >= end; }
  // Length of a line end (LF or CR LF) at pos, 0 when there is none.
  size_t line_end_here() const {
    if (pos < end && bytes[pos] == '\n') return 1;
    if (pos + 1 < end && bytes[pos] == '\r' && bytes[pos + 1] == '\n') {
      return 2;
    }
    return 0;
  }
  void skip_line_end(size_t length) {
    pos += length;
    ++line;
    column = 1;
  }
  void skip(size_t bytes_taken, int32_t columns) {
    pos += bytes_taken;
    column += columns;
  }
};

// What taking a character that is not ASCII came to.
enum TAKE_TYPE : int16_t {
  TAKE_DONE = 0,     // its byte appended, or composed into the last one
  TAKE_REFUSED = 1,  // a character the game cannot show: passed over
  TAKE_STOPPED = 2,  // the bytes cannot be read on
};

// The code point of a byte of the record under code page 437.
uint32_t cp437_code_point(unsigned char byte) {
  return byte < 0x80 ? byte : cp437_high[byte - 0x80];
}

// One character of a file that is not ASCII, as the byte it stands for
// under the charset, appended to out; with error set unless done. A
// combining mark after a letter of the text (after_letter) composes with
// it, as Unicode's NFC would, when code page 437 has the letter they make.
TAKE_TYPE take_high_character(CURSOR_TYPE& at, RSC_CHARSET_TYPE charset,
                              bool codes_are_tokens, bool after_letter,
                              std::string& out, RSC_FAULT_TYPE& error) {
  auto first = static_cast<unsigned char>(at.bytes[at.pos]);
  if (charset == CHARSET_RAW) {
    if (codes_are_tokens) {
      fail_at(error, at.line, at.column,
              format_text("byte 0x%02X is not printable ASCII, and "
                          "the charset is raw; write it as {%02X}",
                          first, first));
      at.skip(1, 1);
      return TAKE_REFUSED;
    }
    out += static_cast<char>(first);
    at.skip(1, 1);
    return TAKE_DONE;
  }
  uint32_t code_point = 0;
  size_t length = decode_utf8(at.bytes, at.pos, at.bytes.size(), code_point);
  if (length == 0 || at.pos + length > at.end) {
    fail_at(error, at.line, at.column,
            format_text("byte 0x%02X does not begin a valid UTF-8 "
                        "character",
                        first));
    return TAKE_STOPPED;
  }
  bool composing =
      after_letter && !out.empty() && is_combining_mark(code_point);
  if (composing) {
    uint32_t letter = compose_letter(
        cp437_code_point(static_cast<unsigned char>(out.back())), code_point);
    if (letter != 0) code_point = letter;
    composing = letter != 0;
  }
  int mapped = cp437_byte(code_point);
  // Code page 437's characters at the code bytes are codes to the game.
  if (mapped < 0 || (codes_are_tokens && mapped >= rsc_code_line_break)) {
    fail_at(error, at.line, at.column, no_such_letter(code_point));
    at.skip(length, 1);
    return TAKE_REFUSED;
  }
  if (composing) out.pop_back();
  out += static_cast<char>(mapped);
  at.skip(length, 1);
  return TAKE_DONE;
}

// What reading a token came to.
enum TOKEN_READ_TYPE : int16_t {
  TOKEN_TAKEN = 0,
  TOKEN_UNKNOWN = 1,  // a name that is no token's: the cursor is past it
  TOKEN_BAD = 2,      // anything else, with the cursor where it was or past
};

// A token at the cursor's "{"; appends its byte, or sets no_end.
TOKEN_READ_TYPE take_token(CURSOR_TYPE& at, std::string& record, bool& no_end,
                           RSC_FAULT_TYPE& error) {
  const std::string& bytes = at.bytes;
  if (at.pos + 1 < at.end && bytes[at.pos + 1] == '{') {
    record += '{';
    at.skip(2, 2);
    return TOKEN_TAKEN;
  }
  size_t name_end = at.pos + 1;
  while (name_end < at.end && name_end - at.pos <= max_token_name &&
         is_name_char(bytes[name_end])) {
    ++name_end;
  }
  if (name_end >= at.end || bytes[name_end] != '}' || name_end == at.pos + 1) {
    fail_at(error, at.line, at.column,
            "\"{\" begins no token; write {{ for a brace");
    return TOKEN_BAD;
  }
  std::string name = bytes.substr(at.pos + 1, name_end - at.pos - 1);
  std::string key = ascii_lower_case(name);
  auto width = static_cast<int32_t>(name_end - at.pos + 1);
  int32_t line = at.line;
  int32_t column = at.column;
  at.skip(name_end - at.pos + 1, width);
  if (key == "centre" || key == "center") {
    record += static_cast<char>(rsc_code_centred_break);
    // The line end written behind it is the break itself.
    size_t line_end = at.line_end_here();
    if (line_end > 0) at.skip_line_end(line_end);
  } else if (key == "end") {
    record += static_cast<char>(rsc_code_end_of_text);
  } else if (key == "variant") {
    record += static_cast<char>(rsc_code_variant);
  } else if (key == "nul") {
    record += '\0';
  } else if (key == "tab") {
    record += '\t';
  } else if (key == "noend") {
    if (!at.at_end()) {
      fail_at(error, line, column,
              "{noend} may only stand at the very end of the text");
      return TOKEN_BAD;
    }
    no_end = true;
  } else if (key.size() == 2 && hex_digit_value(key[0]) >= 0 &&
             hex_digit_value(key[1]) >= 0) {
    record += static_cast<char>(hex_digit_value(key[0]) * 16 +
                                hex_digit_value(key[1]));
  } else {
    fail_at(error, line, column, "unknown token {" + name + "}");
    return TOKEN_UNKNOWN;
  }
  return TOKEN_TAKEN;
}

// The one reader of the lossless form. Without a draft, a fault that is no
// refused letter ends the reading; with one, every fault is passed over
// (the bytes it covers skipped) and the place of every token and fault
// noted, up to most_faults.
bool read_lossless(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                   std::string& record, std::vector<RSC_FAULT_TYPE>& faults,
                   size_t most_faults, std::vector<uint32_t>* origins,
                   LOSSLESS_DRAFT_TYPE* draft) {
  record.clear();
  if (origins != nullptr) origins->clear();
  size_t first_fault = faults.size();
  size_t start = charset == CHARSET_CP437 && has_utf8_mark(file_bytes)
                     ? utf8_mark.size()
                     : 0;
  // The file's own last line end is not part of the text.
  size_t end = file_bytes.size();
  if (end > start && file_bytes[end - 1] == '\n') {
    --end;
    if (end > start && file_bytes[end - 1] == '\r') --end;
  }
  CURSOR_TYPE at{file_bytes, start, end};
  record.reserve(end - start + 1);
  bool no_end = false;
  bool after_letter = false;
  RSC_FAULT_TYPE error;
  // Where each byte of the record was read, when the caller asks.
  auto note_origins = [&](size_t from, size_t count) {
    if (origins == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
      origins->push_back(static_cast<uint32_t>(from));
    }
  };
  auto stop = [&] {
    faults.push_back(std::move(error));
    return false;
  };
  // A draft's fault at here: noted with its place, and the reading goes on
  // past it (past one character where the cursor did not move). False once
  // there are as many faults as asked.
  auto pass_over = [&](size_t here, LOSSLESS_PIECE_KIND_TYPE kind) {
    if (at.pos == here) at.skip(1, 1);
    draft->pieces.push_back(
        {kind, here, at.pos, static_cast<int32_t>(faults.size())});
    faults.push_back(std::move(error));
    error = RSC_FAULT_TYPE();
    after_letter = false;
    if (faults.size() - first_fault < most_faults) return true;
    draft->cut = !at.at_end();
    return false;
  };
  while (!at.at_end()) {
    auto byte = static_cast<unsigned char>(file_bytes[at.pos]);
    size_t line_end = at.line_end_here();
    size_t here = at.pos;
    size_t had = record.size();
    if (plain_run_bytes[byte]) {
      // Most of a text is plain letters: taken a run at a time.
      const char* data = file_bytes.data();
      size_t run = at.pos + 1;
      while (run + sizeof(uint64_t) <= end) {
        uint64_t word;
        std::memcpy(&word, data + run, sizeof word);
        if (has_non_plain_byte(word)) break;
        run += sizeof word;
      }
      while (run < end &&
             plain_run_bytes[static_cast<unsigned char>(data[run])]) {
        ++run;
      }
      record.append(file_bytes, at.pos, run - at.pos);
      if (origins != nullptr) {
        for (size_t i = at.pos; i < run; ++i) {
          origins->push_back(static_cast<uint32_t>(i));
        }
      }
      at.skip(run - at.pos, static_cast<int32_t>(run - at.pos));
      after_letter = true;
      continue;
    }
    after_letter = after_letter && byte >= 0x80;
    if (line_end > 0) {
      record += static_cast<char>(rsc_code_line_break);
      at.skip_line_end(line_end);
    } else if (byte == '{') {
      int32_t line = at.line;
      TOKEN_READ_TYPE token = take_token(at, record, no_end, error);
      if (token != TOKEN_TAKEN && draft == nullptr) return stop();
      if (token != TOKEN_TAKEN) {
        if (pass_over(here,
                      token == TOKEN_UNKNOWN ? PIECE_UNKNOWN : PIECE_FAULT)) {
          continue;
        }
        return false;
      }
      if (draft != nullptr) {
        // A {centre} took the line end behind it, which stays a line.
        size_t token_end = at.pos;
        if (at.line != line) {
          token_end = file_bytes.rfind('}', token_end) + 1;
        }
        draft->pieces.push_back({PIECE_CODE, here, token_end, -1});
      }
    } else if (byte >= 0x80) {
      TAKE_TYPE taken =
          take_high_character(at, charset, true, after_letter, record, error);
      if (taken != TAKE_DONE && draft != nullptr) {
        if (pass_over(here, PIECE_FAULT)) continue;
        return false;
      }
      if (taken == TAKE_STOPPED) return stop();
      if (taken == TAKE_REFUSED) {
        // Every character the game cannot show is named, up to the limit.
        faults.push_back(std::move(error));
        error = RSC_FAULT_TYPE();
        if (faults.size() - first_fault >= most_faults) return false;
        after_letter = false;
        continue;
      }
      if (record.size() == had) continue;  // composed into the last letter
      after_letter = true;
    } else {
      if (byte == '\r') {
        fail_at(error, at.line, at.column,
                "a carriage return that ends no line; write it as {0D}");
      } else if (byte == '\t') {
        fail_at(error, at.line, at.column,
                "a TAB character; write it as {tab}");
      } else {
        fail_at(
            error, at.line, at.column,
            format_text("control byte 0x%02X; write it as {%02X}", byte, byte));
      }
      if (draft == nullptr) return stop();
      if (pass_over(here, PIECE_FAULT)) continue;
      return false;
    }
    note_origins(here, record.size() - had);
  }
  if (faults.size() > first_fault && draft == nullptr) return false;
  if (!no_end) {
    record += static_cast<char>(rsc_code_end_of_text);
    note_origins(file_bytes.size(), 1);
  }
  if (!check_record_length(record, error)) return stop();
  return faults.size() == first_fault;
}

}  // namespace

std::string plain_extent(const std::string& text, int32_t start, int32_t next) {
  uint16_t length = rsc_text_length(start, next);
  return text.substr(0, std::min<size_t>(length, text.size()));
}

std::string plain_decode(const std::string& bytes) {
  std::string out(bytes.size(), '\0');
  out.resize(rsc_plain_decode(bytes.data(), bytes.size(), out.data()));
  return out;
}

std::string plain_export(const std::string& extent, RSC_CHARSET_TYPE charset) {
  std::string decoded = plain_decode(extent);
  if (charset == CHARSET_RAW) return decoded;
  std::string out;
  for (char ch : decoded) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      out += cp437_utf8(byte);
    }
  }
  return out;
}

bool plain_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                  std::string& record, RSC_FAULT_TYPE& error) {
  record.clear();
  if (charset == CHARSET_RAW && file_bytes.size() > rsc_max_plain_text) {
    return fail_at(error, 0, 0,
                   format_text("the file is %zu bytes, more than the 64,000 "
                               "a text file may hold",
                               file_bytes.size()));
  }
  // What the text-mode read delivers, and the text ends at its first NUL.
  std::string text(file_bytes.size(), '\0');
  text.resize(
      pstream_text_decode(file_bytes.data(), file_bytes.size(), text.data()));
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  std::string bytes;
  if (charset == CHARSET_RAW) {
    bytes = text;
  } else {
    CURSOR_TYPE at{text, has_utf8_mark(text) ? utf8_mark.size() : 0,
                   text.size()};
    bool after_letter = false;
    while (!at.at_end()) {
      auto first = static_cast<unsigned char>(text[at.pos]);
      if (first == '\n') {
        bytes += '\n';
        at.skip_line_end(1);
      } else if (first < 0x80) {
        bytes += static_cast<char>(first);
        at.skip(1, 1);
      } else if (take_high_character(at, charset, false, after_letter, bytes,
                                     error) != TAKE_DONE) {
        return false;
      }
      after_letter = first != '\n';
    }
    if (bytes.size() > rsc_max_plain_text) {
      return fail_at(error, 0, 0,
                     format_text("the text is %zu bytes, more than the "
                                 "64,000 a text file may hold",
                                 bytes.size()));
    }
  }
  // No CR is left, so each line end of the record is one "\n" here.
  record.resize(rsc_plain_encoded_length(bytes.data(), bytes.size()));
  rsc_plain_encode(bytes.data(), bytes.size(), record.data());
  return check_record_length(record, error);
}

std::string lossless_export(const std::string& record,
                            RSC_CHARSET_TYPE charset) {
  std::string out;
  lossless_export(record, charset, out);
  return out;
}

void lossless_export(const std::string& record, RSC_CHARSET_TYPE charset,
                     std::string& out) {
  size_t length = record.size();
  bool ends_in_code =
      length > 0 &&
      static_cast<unsigned char>(record[length - 1]) == rsc_code_end_of_text;
  if (ends_in_code) --length;
  out.clear();
  out.reserve(length + length / 8 + 16);
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(record[i]);
    if (plain_run_bytes[byte]) {
      // Most of a text is plain letters: copied a run at a time.
      size_t run = i + 1;
      while (run + sizeof(uint64_t) <= length) {
        uint64_t word;
        std::memcpy(&word, record.data() + run, sizeof word);
        if (has_non_plain_byte(word)) break;
        run += sizeof word;
      }
      while (run < length &&
             plain_run_bytes[static_cast<unsigned char>(record[run])]) {
        ++run;
      }
      out.append(record, i, run - i);
      i = run - 1;
      continue;
    }
    switch (byte) {
      case rsc_code_line_break:
        out += '\n';
        break;
      case rsc_code_centred_break:
        out += "{centre}\n";
        break;
      case rsc_code_end_of_text:
        out += "{end}";
        break;
      case rsc_code_variant:
        out += "{variant}";
        break;
      case 0x00:
        out += "{nul}";
        break;
      case '\t':
        out += "{tab}";
        break;
      case '{':
        out += "{{";
        break;
      default:
        if (is_printable_ascii(byte)) {
          out += static_cast<char>(byte);
        } else if (byte >= 0x80 && charset == CHARSET_CP437) {
          out += cp437_utf8(byte);
        } else {
          out += format_text("{%02X}", byte);
        }
    }
  }
  if (!ends_in_code) out += "{noend}";
  out += '\n';
}

bool lossless_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                     std::string& record, RSC_FAULT_TYPE& error) {
  thread_local std::vector<RSC_FAULT_TYPE> faults;
  faults.clear();
  if (lossless_import(file_bytes, charset, record, faults, 1, nullptr)) {
    return true;
  }
  error.line = faults[0].line;
  error.column = faults[0].column;
  error.message = std::move(faults[0].message);
  return false;
}

bool lossless_import(const std::string& file_bytes, RSC_CHARSET_TYPE charset,
                     std::string& record, std::vector<RSC_FAULT_TYPE>& faults,
                     size_t most_faults, std::vector<uint32_t>* origins) {
  return read_lossless(file_bytes, charset, record, faults, most_faults,
                       origins, nullptr);
}

bool lossless_read_draft(const std::string& file_bytes,
                         RSC_CHARSET_TYPE charset, size_t most_faults,
                         LOSSLESS_DRAFT_TYPE& draft) {
  draft.faults.clear();
  draft.pieces.clear();
  draft.cut = false;
  return read_lossless(file_bytes, charset, draft.record, draft.faults,
                       most_faults, nullptr, &draft);
}

std::vector<PREVIEW_LINE_TYPE> preview_lines(const std::string& record) {
  // The decoding says which bytes are shown; the record says, beside it,
  // which break centres its line and where a dropped code stood. Each byte
  // the decoding keeps is one of the text, in the same order.
  const std::string decoded = plain_decode(record);
  std::vector<PREVIEW_LINE_TYPE> lines(1);
  size_t shown = 0;
  size_t last = record.size();
  if (last > 0 &&
      static_cast<unsigned char>(record[last - 1]) == rsc_code_end_of_text) {
    --last;
  }
  for (size_t i = 0; i < last; ++i) {
    auto byte = static_cast<unsigned char>(record[i]);
    PREVIEW_LINE_TYPE& line = lines.back();
    if (byte == rsc_code_end_of_text || byte == rsc_code_variant) {
      line.marks.push_back({line.width, byte});
      continue;
    }
    if (shown == decoded.size()) break;  // where the decoding stopped
    ++shown;
    if (byte == rsc_code_line_break || byte == rsc_code_centred_break) {
      line.centred = byte == rsc_code_centred_break;
      lines.emplace_back();
    } else if (byte == '\t') {
      line.text.append(static_cast<size_t>(rsc_tab_width), ' ');
      line.width += rsc_tab_width;
    } else {
      if (byte >= 0x80) {
        line.text += cp437_utf8(byte);
      } else if (!is_printable_ascii(byte)) {
        line.text += "\xC2\xB7";  // a middle dot
      } else {
        line.text += static_cast<char>(byte);
      }
      ++line.width;
    }
  }
  return lines;
}

std::string preview_text(const std::string& decoded, RSC_CHARSET_TYPE charset) {
  std::string out;
  for (char ch : decoded) {
    auto byte = static_cast<unsigned char>(ch);
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (is_printable_ascii(byte)) {
      out += ch;
    } else if (byte >= 0x80 && charset == CHARSET_CP437) {
      out += cp437_utf8(byte);
    } else {
      out += format_text("\\x%02X", byte);
    }
  }
  return out;
}

std::string json_text(const std::string& decoded, RSC_CHARSET_TYPE charset) {
  std::string out;
  for (char ch : decoded) {
    auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (is_printable_ascii(byte)) {
      out += ch;
    } else if (byte >= 0x80 && charset == CHARSET_CP437) {
      out += cp437_utf8(byte);
    } else {
      out += format_text("\\u%04X", byte);
    }
  }
  return out;
}

std::string no_such_letter(uint32_t code_point) {
  return describe_character(code_point) +
         ": the game's character set has no such letter";
}

std::string cp437_utf8(unsigned char byte) {
  std::string out;
  append_utf8(out, byte < 0x80 ? byte : cp437_high[byte - 0x80]);
  return out;
}

std::string format_text(const char* format, ...) {
  char buffer[256];
  va_list list;
  va_start(list, format);
  std::vsnprintf(buffer, sizeof buffer, format, list);
  va_end(list);
  return buffer;
}
