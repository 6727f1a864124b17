// Any phrase or pattern against any text as find searches it: the search is
// prepared or refused with a reason; every match lies on a line of the
// decoded text, at the column its bytes say, in order; contains agrees with
// search; and a case-sensitive phrase finds exactly the occurrences that a
// plain string search finds once every run of blanks, in the phrase and in
// the text, is one space.
//
// Input: one byte of options (bit 0 ignore case, bit 1 regular expression),
// the phrase up to a NUL, then the text's bytes as stored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/rsclib/rscfind.h"

namespace {

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

std::string collapse_blanks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_blank(text[i])) {
      out += text[i];
    } else if (i == 0 || !is_blank(text[i - 1])) {
      out += ' ';
    }
  }
  return out;
}

bool valid_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code_point =
        length == 1 ? lead : static_cast<uint32_t>(lead & (0x7F >> length));
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

size_t count_characters(const std::string& text, size_t end) {
  size_t count = 0;
  for (size_t i = 0; i < end; ++i) {
    count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  }
  return count;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t flags = input.byte();
  FIND_OPTIONS_TYPE options;
  options.ignore_case = (flags & 1) != 0;
  options.regex = (flags & 2) != 0;
  std::string phrase = input.until_nul();
  std::string record = input.rest();

  TEXT_SEARCH_TYPE search;
  std::string error;
  bool prepared = search.prepare(phrase, options, error);
  std::vector<FIND_LINE_TYPE> matched_lines;
  size_t counted = search.search_lines(record, [&](const FIND_LINE_TYPE& line) {
    matched_lines.push_back(line);
    return true;
  });
  struct MATCH_TYPE {
    int32_t line;
    int32_t column;
    const std::string* line_text;
    size_t mark_begin;
    size_t mark_end;
    bool continues;
  };
  std::vector<MATCH_TYPE> matches;
  for (const FIND_LINE_TYPE& line : matched_lines) {
    FUZZ_CHECK(!line.marks.empty(), "a line without a match");
    for (const FIND_MARK_TYPE& mark : line.marks) {
      matches.push_back({line.line, mark.column, &line.text, mark.begin,
                         mark.end, mark.continues});
    }
  }
  FUZZ_CHECK(counted == matches.size(), "the count is not the matches'");
  if (!prepared) {
    FUZZ_CHECK(!error.empty(), "a refusal without a reason");
    FUZZ_CHECK(matches.empty(), "a refused search found something");
    return 0;
  }
  FUZZ_CHECK(!options.regex || !phrase.empty(), "an empty pattern prepared");
  FUZZ_CHECK(search.contains(record) == !matches.empty(),
             "contains and search disagree");

  // Every match on a line of the decoded text, in order.
  std::string decoded = find_decode(record);
  std::vector<std::string> lines = {""};
  for (char ch : decoded) {
    if (ch == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += ch;
    }
  }
  int32_t last_line = 0;
  size_t last_begin = 0;
  for (const MATCH_TYPE& match : matches) {
    FUZZ_CHECK(
        match.line >= 1 && static_cast<size_t>(match.line) <= lines.size(),
        "line " + std::to_string(match.line));
    const std::string& line = lines[static_cast<size_t>(match.line) - 1];
    FUZZ_CHECK(*match.line_text == line, "the line is not the text's");
    FUZZ_CHECK(
        match.mark_begin <= match.mark_end && match.mark_end <= line.size(),
        "marks outside the line");
    FUZZ_CHECK(static_cast<size_t>(match.column) ==
                   1 + count_characters(line, match.mark_begin),
               "column " + std::to_string(match.column));
    FUZZ_CHECK(match.mark_end > match.mark_begin || match.continues,
               "an empty match");
    bool after = match.line > last_line ||
                 (match.line == last_line && match.mark_begin > last_begin);
    FUZZ_CHECK(after, "matches out of order");
    last_line = match.line;
    last_begin = match.mark_begin;
  }

  // The plain reading of a phrase.
  if (!options.regex && !options.ignore_case && valid_utf8(phrase)) {
    std::string wanted = collapse_blanks(phrase);
    FUZZ_CHECK(wanted.find_first_not_of(' ') != std::string::npos,
               "a phrase of blanks prepared");
    size_t expected = occurrences(collapse_blanks(decoded), wanted);
    FUZZ_CHECK(matches.size() == expected, std::to_string(matches.size()) +
                                               " matches, the plain search " +
                                               std::to_string(expected));
  }
  return 0;
}
