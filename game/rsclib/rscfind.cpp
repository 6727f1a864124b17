#include "game/rsclib/rscfind.h"

#include <re2/re2.h>

#include "game/rsclib/rscchars.h"
#include "game/rsclib/rsctext.h"

namespace {

// What counts as a blank between the words of a phrase, in the phrase and
// in the text: a CR among them, since a text may hold one before its break.
constexpr const char* blank_chars = " \t\r\n";
constexpr const char* blank_run_pattern = "[ \\t\\r\\n]+";
// A pattern may take this much memory to compile; a larger one is refused
// with RE2's own message, never matched slowly.
constexpr int64_t max_pattern_memory = 8 << 20;

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// The phrase as a pattern: its words quoted, each run of blanks between
// them any run of blanks.
std::string phrase_pattern(const std::string& phrase) {
  std::string pattern;
  size_t pos = 0;
  while (pos < phrase.size()) {
    size_t run_end = pos;
    bool blanks = is_blank(phrase[pos]);
    while (run_end < phrase.size() && is_blank(phrase[run_end]) == blanks) {
      ++run_end;
    }
    if (blanks) {
      pattern += blank_run_pattern;
    } else {
      pattern += RE2::QuoteMeta(phrase.substr(pos, run_end - pos));
    }
    pos = run_end;
  }
  return pattern;
}

int32_t count_characters(const std::string& text, size_t from, size_t to) {
  int32_t count = 0;
  for (size_t pos = from; pos < to; pos += utf8_step(text, pos)) ++count;
  return count;
}

}  // namespace

TEXT_SEARCH_TYPE::TEXT_SEARCH_TYPE() = default;
TEXT_SEARCH_TYPE::~TEXT_SEARCH_TYPE() = default;

bool TEXT_SEARCH_TYPE::prepare(const std::string& phrase,
                               const FIND_OPTIONS_TYPE& options,
                               std::string& error) {
  pattern.reset();
  if (phrase.find_first_not_of(blank_chars) == std::string::npos) {
    error = "the phrase is empty";
    return false;
  }
  RE2::Options re_options;
  re_options.set_log_errors(false);
  re_options.set_case_sensitive(!options.ignore_case);
  re_options.set_max_mem(max_pattern_memory);
  auto compiled = std::make_unique<RE2>(
      options.regex ? phrase : phrase_pattern(phrase), re_options);
  if (!compiled->ok()) {
    if (compiled->error_code() == RE2::ErrorBadUTF8) {
      error = "the phrase is not valid UTF-8";
    } else if (options.regex) {
      error = "the regular expression does not parse: " + compiled->error();
    } else {
      error = "the phrase cannot be searched: " + compiled->error();
    }
    return false;
  }
  pattern = std::move(compiled);
  return true;
}

size_t TEXT_SEARCH_TYPE::search(const std::string& record,
                                std::vector<FIND_MATCH_TYPE>& matches,
                                size_t limit) const {
  if (pattern == nullptr || limit == 0) return 0;
  std::string text = find_decode(record);
  size_t found = 0;
  size_t pos = 0;
  // The line the last match began on, carried forward so that a text with
  // many matches is walked once.
  size_t line_start = 0;
  int32_t line = 1;
  re2::StringPiece hit;
  while (pos <= text.size() && found < limit) {
    if (!pattern->Match(text, pos, text.size(), RE2::UNANCHORED, &hit, 1)) {
      break;
    }
    auto begin = static_cast<size_t>(hit.data() - text.data());
    size_t end = begin + hit.size();
    if (hit.empty()) {
      if (begin >= text.size()) break;
      pos = begin + utf8_step(text, begin);
      continue;
    }
    for (size_t at = text.find('\n', line_start);
         at != std::string::npos && at < begin;
         at = text.find('\n', line_start)) {
      line_start = at + 1;
      ++line;
    }
    size_t line_end = text.find('\n', begin);
    if (line_end == std::string::npos) line_end = text.size();
    FIND_MATCH_TYPE match;
    match.line = line;
    match.column = 1 + count_characters(text, line_start, begin);
    match.line_text = text.substr(line_start, line_end - line_start);
    match.mark_begin = begin - line_start;
    match.mark_end = std::min(end, line_end) - line_start;
    match.continues = end > line_end;
    matches.push_back(std::move(match));
    ++found;
    pos = end;
  }
  return found;
}

bool TEXT_SEARCH_TYPE::contains(const std::string& record) const {
  std::vector<FIND_MATCH_TYPE> matches;
  return search(record, matches, 1) > 0;
}

std::string find_decode(const std::string& record) {
  return plain_export(record, CHARSET_CP437);
}

void mark_match(const FIND_MATCH_TYPE& match, std::string& shown,
                std::string& carets) {
  shown.clear();
  carets.clear();
  const std::string& text = match.line_text;
  size_t column = 0;
  size_t mark_from = 0;
  size_t mark_to = 0;
  for (size_t pos = 0; pos <= text.size();) {
    if (pos == match.mark_begin) mark_from = column;
    if (pos == match.mark_end) mark_to = column;
    if (pos == text.size()) break;
    auto byte = static_cast<unsigned char>(text[pos]);
    size_t length = utf8_step(text, pos);
    if (byte < 0x20 || byte == 0x7F) {
      shown += format_text("\\x%02X", byte);
      column += 4;
    } else {
      shown.append(text, pos, length);
      ++column;
    }
    pos += length;
  }
  carets.assign(mark_from, ' ');
  carets.append(std::max<size_t>(mark_to - mark_from, 1), '^');
  if (match.continues) carets += "...";
}
