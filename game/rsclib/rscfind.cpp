/*
 * Compiles a phrase or a regular expression with RE2 and finds its matches in a text, under limits
 * on pattern memory, program size and matching time. prepare comes first; until it succeeds the
 * searches find nothing. each_match does the matching and hands out byte spans, and search_lines
 * decodes a record and groups those spans into lines with marks, which mark_line can draw as a
 * shown line and its carets. The time each_match takes is charged to PATTERN_TIME_TYPE, and once
 * that is spent a search ends with the matches it already has.
 */
#include "game/rsclib/rscfind.h"

#include <re2/re2.h>

#include <algorithm>

#include "game/rsclib/rscchars.h"
#include "game/rsclib/rsctext.h"
#include "platform/psystem.h"

namespace {

// What counts as a blank between the words of a phrase, in the phrase and
// in the text: a CR among them, since a text may hold one before its break.
constexpr const char* blank_chars = " \t\r\n";
constexpr const char* blank_run_pattern = "[ \\t\\r\\n]+";
// Captured, so that each_match can hand back the blanks a match had between its words.
constexpr const char* blank_group_pattern = "([ \\t\\r\\n]+)";

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// The phrase as a pattern: its words quoted, each run of blanks between
// them any run of blanks.
std::string phrase_pattern(const std::string& phrase, bool group_blanks) {
  std::string pattern;
  size_t pos = 0;
  while (pos < phrase.size()) {
    size_t run_end = pos;
    bool blanks = is_blank(phrase[pos]);
    while (run_end < phrase.size() && is_blank(phrase[run_end]) == blanks) {
      ++run_end;
    }
    // Blanks at either end of the phrase count too: " a" needs a blank before the a. "a b" becomes
    // a[ \t\r\n]+b, which also matches across a line break.
    if (blanks) {
      pattern += group_blanks ? blank_group_pattern : blank_run_pattern;
    } else {
      // Quoted, so that a "." in a phrase matches a dot and nothing else.
      pattern += RE2::QuoteMeta(phrase.substr(pos, run_end - pos));
    }
    pos = run_end;
  }
  return pattern;
}

size_t line_end_from(const std::string& text, size_t from) {
  size_t at = text.find('\n', from);
  return at == std::string::npos ? text.size() : at;
}

// Whether the UTF-8 character of text that begins at pos (or, with before,
// ends there) is a letter or a digit: Unicode's, so that the letters of
// code page 437 count and its signs and box lines do not.
bool is_word_character(const std::string& text, size_t pos, bool before) {
  static const RE2 word_pattern("[\\pL\\p{Nd}_]");
  size_t begin = pos;
  size_t end = pos;
  if (before) {
    // Needs pos above 0, or begin would wrap round; the loop then steps back over continuation
    // bytes to the character's first byte.
    --begin;
    while (begin > 0 &&
           is_utf8_continuation(static_cast<unsigned char>(text[begin]))) {
      --begin;
    }
  } else {
    end += utf8_step(text, pos);
  }
  return RE2::FullMatch(re2::StringPiece(text.data() + begin, end - begin),
                        word_pattern);
}

// A match that begins or ends with a letter of a longer word is none.
bool is_whole_word(const std::string& text, size_t begin, size_t end) {
  // An edge cuts a word when the characters on both sides of it are word characters: "art" in
  // "cart" is refused, while "-art" in "c-art" passes, since its own first character is a sign.
  if (begin > 0 && is_word_character(text, begin, true) &&
      is_word_character(text, begin, false)) {
    return false;
  }
  return end >= text.size() || !is_word_character(text, end, false) ||
         !is_word_character(text, end, true);
}

int32_t count_characters(const std::string& text, size_t from, size_t to) {
  int32_t count = 0;
  for (size_t pos = from; pos < to; pos += utf8_step(text, pos)) ++count;
  return count;
}

}  // namespace

void PATTERN_TIME_TYPE::given(size_t size) {
  bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
}

bool PATTERN_TIME_TYPE::spend(size_t found, int64_t taken) {
  // fetch_add returns the value before the addition, so the amount is added again to get the total
  // including this call.
  int64_t total =
      microseconds.fetch_add(taken, std::memory_order_relaxed) + taken;
  int64_t all_found = matches.fetch_add(static_cast<int64_t>(found),
                                        std::memory_order_relaxed) +
                      static_cast<int64_t>(found);
  // Multiplied before the division, so that part of a megabyte counts: 512 KB earns half the
  // allowance of a megabyte.
  int64_t budget = pattern_time_base_microseconds +
                   bytes.load(std::memory_order_relaxed) *
                       pattern_time_per_megabyte_microseconds / (1 << 20) +
                   all_found * pattern_time_per_match_microseconds;
  // Set and not cleared here, so texts given later, which raise the budget, do not take the
  // verdict back.
  if (total > budget) over.store(true, std::memory_order_relaxed);
  return !spent();
}

std::string PATTERN_TIME_TYPE::reason() const {
  return format_text(
      "matching took more than %.1f s for %.1f MB of texts "
      "and %lld matches, the time a pattern may take (%.1f s, %.2f s a "
      "megabyte and %.3f ms a match)",
      static_cast<double>(microseconds.load()) / 1e6,
      static_cast<double>(bytes.load()) / (1 << 20),
      static_cast<long long>(matches.load()),
      static_cast<double>(pattern_time_base_microseconds) / 1e6,
      static_cast<double>(pattern_time_per_megabyte_microseconds) / 1e6,
      static_cast<double>(pattern_time_per_match_microseconds) / 1e3);
}

TEXT_SEARCH_TYPE::TEXT_SEARCH_TYPE() = default;
TEXT_SEARCH_TYPE::~TEXT_SEARCH_TYPE() = default;

bool TEXT_SEARCH_TYPE::prepare(const std::string& phrase,
                               const FIND_OPTIONS_TYPE& options,
                               std::string& error) {
  // Dropped first, so that a refused phrase leaves no pattern and the searches do not go on with
  // the previous one.
  pattern.reset();
  whole_word = options.whole_word;
  // Holds for regular expressions as well: one made of blanks alone is refused.
  if (phrase.find_first_not_of(blank_chars) == std::string::npos) {
    error = "the phrase is empty";
    return false;
  }
  PATTERN_REFUSAL_TYPE refusal = PATTERN_ACCEPTED;
  std::string reason;
  auto compiled = compile_budgeted_pattern(
      options.regex ? phrase : phrase_pattern(phrase, options.group_blanks),
      !options.ignore_case, refusal, reason);
  if (compiled == nullptr) {
    if (refusal == PATTERN_BAD_UTF8) {
      error = "the phrase is not valid UTF-8";
    } else if (options.regex && refusal == PATTERN_DOES_NOT_PARSE) {
      error = "the regular expression does not parse: " + reason;
    } else if (options.regex) {
      error = "the regular expression is too large: " + reason;
    } else {
      error = "the phrase cannot be searched: " + reason;
    }
    return false;
  }
  pattern = std::move(compiled);
  return true;
}

size_t TEXT_SEARCH_TYPE::each_match(
    const std::string& text, bool with_groups,
    const std::function<bool(const std::vector<FIND_SPAN_TYPE>&)>& each,
    size_t from) const {
  if (pattern == nullptr || time.spent()) return 0;
  // Entry 0 is the whole match and the capturing groups follow; without groups RE2 has less to
  // work out.
  int wanted = with_groups ? 1 + pattern->NumberOfCapturingGroups() : 1;
  std::vector<re2::StringPiece> hits(static_cast<size_t>(wanted));
  std::vector<FIND_SPAN_TYPE> spans(hits.size());
  size_t given = 0;
  size_t pos = from;
  // The min keeps a from beyond the end from wrapping the unsigned subtraction; the loop below is
  // then not entered.
  time.given(text.size() - std::min(from, text.size()));
  // The time is charged after every so many matches and at the end, so a
  // text of many matches is stopped inside, and the clock costs little.
  constexpr size_t charge_every = 64;
  int64_t since = psys_elapsed_microseconds();
  size_t charged = 0;
  auto charge = [&] {
    int64_t now = psys_elapsed_microseconds();
    bool within = time.spend(given - charged, now - since);
    since = now;
    charged = given;
    return within;
  };
  while (pos <= text.size()) {
    // The whole text goes in with a start position, not its tail, so that ^ and \b are judged by
    // what stands before pos.
    if (!pattern->Match(text, pos, text.size(), RE2::UNANCHORED, hits.data(),
                        wanted)) {
      break;
    }
    auto begin = static_cast<size_t>(hits[0].data() - text.data());
    size_t end = begin + hits[0].size();
    // The search goes on one character after the refused match's begin, not at its end: an empty
    // match would otherwise be found again without end, and a whole word overlapping a refused
    // match would be missed.
    if (hits[0].empty() || (whole_word && !is_whole_word(text, begin, end))) {
      if (begin >= text.size()) break;
      pos = begin + utf8_step(text, begin);
      continue;
    }
    for (size_t k = 0; k < hits.size(); ++k) {
      // A group that took no part in the match has null data and gets the span 0 to 0 with matched
      // false, which tells it from a group that matched nothing.
      spans[k].matched = hits[k].data() != nullptr;
      spans[k].begin = spans[k].matched
                           ? static_cast<size_t>(hits[k].data() - text.data())
                           : 0;
      spans[k].end = spans[k].begin + hits[k].size();
    }
    ++given;
    // The match is counted before the callback sees it, so one that stops the search is in the
    // result too.
    if (!each(spans)) break;
    if (given - charged == charge_every && !charge()) break;
    // Matches do not overlap: "aa" is found once in "aaa".
    pos = end;
  }
  charge();
  return given;
}

int TEXT_SEARCH_TYPE::groups() const {
  return pattern == nullptr ? 0 : pattern->NumberOfCapturingGroups();
}

// each_match passes over empty matches, so a pattern such as x* shows here alone that it accepts
// them. The whole-word option plays no part.
bool TEXT_SEARCH_TYPE::matches_empty_text() const {
  return pattern != nullptr &&
         pattern->Match("", 0, 0, RE2::UNANCHORED, nullptr, 0);
}

size_t TEXT_SEARCH_TYPE::search_lines(
    const std::string& record,
    const std::function<bool(const FIND_LINE_TYPE&)>& each_line) const {
  if (pattern == nullptr) return 0;
  std::string text = find_decode(record);
  size_t found = 0;
  bool stopped = false;
  // The line the last match began on, and the column counted up to the end
  // of that match, carried forward so that a text with many matches is
  // walked once.
  size_t line_start = 0;
  size_t line_end = line_end_from(text, 0);
  size_t counted_to = 0;
  int32_t counted_column = 1;
  FIND_LINE_TYPE current;
  current.line = 1;
  each_match(text, false, [&](const std::vector<FIND_SPAN_TYPE>& spans) {
    size_t begin = spans[0].begin;
    size_t end = spans[0].end;
    // The match begins beyond the current line, so that line can gain no more marks and is handed
    // over. A match beginning at the break itself still belongs to the line the break ends.
    if (line_end < begin) {
      if (!current.marks.empty()) {
        found += current.marks.size();
        if (!each_line(current)) {
          stopped = true;
          return false;
        }
        current.marks.clear();
      }
      while (line_end < begin) {
        line_start = line_end + 1;
        ++current.line;
        line_end = line_end_from(text, line_start);
      }
      counted_to = line_start;
      counted_column = 1;
    }
    if (current.marks.empty()) {
      current.text.assign(text, line_start, line_end - line_start);
    }
    // counted_to stands at the begin of the mark before, or at the line's start. In "ab ab" the
    // marks get columns 1 and 4, the second by counting just the three characters between them.
    counted_column += count_characters(text, counted_to, begin);
    counted_to = begin;
    FIND_MARK_TYPE mark;
    mark.column = counted_column;
    mark.begin = begin - line_start;
    // A match running over the break is cut at the line's end: "one\ntwo" matched whole gives a
    // mark from 0 to 3 with continues set.
    mark.end = std::min(end, line_end) - line_start;
    mark.continues = end > line_end;
    current.marks.push_back(mark);
    return true;
  });
  // No later match pushes the last line out, so it is handed over here. After a stop the line has
  // already been counted and shown.
  if (!stopped && !current.marks.empty()) {
    found += current.marks.size();
    each_line(current);
  }
  return found;
}

bool TEXT_SEARCH_TYPE::contains(const std::string& record) const {
  // search_lines counts a line's marks before the callback returns false, so stopping at the first
  // line still gives a result above 0.
  return search_lines(record, [](const FIND_LINE_TYPE&) { return false; }) > 0;
}

std::unique_ptr<re2::RE2> compile_budgeted_pattern(
    const std::string& pattern, bool case_sensitive,
    PATTERN_REFUSAL_TYPE& refusal, std::string& reason) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  options.set_max_mem(pattern_memory_budget);
  auto compiled = std::make_unique<RE2>(pattern, options);
  refusal = PATTERN_ACCEPTED;
  // The two particular errors are tested before ok(), which fails for them as well and would
  // report them as patterns that do not parse.
  if (compiled->error_code() == RE2::ErrorBadUTF8) {
    refusal = PATTERN_BAD_UTF8;
    reason = compiled->error();
  } else if (compiled->error_code() == RE2::ErrorPatternTooLarge) {
    refusal = PATTERN_OVER_BUDGET;
    reason = format_text("it needs more than the %lld bytes a pattern may use",
                         static_cast<long long>(pattern_memory_budget));
  } else if (!compiled->ok()) {
    refusal = PATTERN_DOES_NOT_PARSE;
    reason = compiled->error();
  } else {
    // RE2 compiles a program for each direction and their sizes can differ; the larger one is held
    // to the budget.
    int steps =
        std::max(compiled->ProgramSize(), compiled->ReverseProgramSize());
    if (steps > pattern_program_budget) {
      refusal = PATTERN_OVER_BUDGET;
      reason = format_text(
          "it compiles to %d steps, more than the %d a pattern may have "
          "(each counted repetition such as .{1000} counts every copy)",
          steps, pattern_program_budget);
    }
  }
  if (refusal != PATTERN_ACCEPTED) return nullptr;
  return compiled;
}

std::string find_decode(const std::string& record) {
  return plain_export(record, CHARSET_CP437);
}

// Marks must be in order, without overlap, and begin and end on character boundaries; an end that
// pos steps over would hold back that mark and those after it. For "a", a TAB and "b" with the TAB
// marked, shown is a\x09b and carets is one blank and four carets.
void mark_line(const FIND_LINE_TYPE& line, std::string& shown,
               std::string& carets) {
  shown.clear();
  carets.clear();
  const std::string& text = line.text;
  size_t column = 0;
  size_t next = 0;  // the next mark to place
  size_t mark_from = 0;
  // pos also takes the value text.size(), so that a mark ending with the line gets its carets.
  for (size_t pos = 0; pos <= text.size();) {
    // A mark's carets are written once its end is reached, each mark
    // beginning at or after the end of the one before.
    while (next < line.marks.size()) {
      const FIND_MARK_TYPE& mark = line.marks[next];
      if (pos == mark.begin) mark_from = column;
      if (pos != mark.end) break;
      // Pads up to the mark's column, or by nothing when the "..." or the lone caret of an earlier
      // mark already reaches past it.
      carets.append(mark_from - std::min(mark_from, carets.size()), ' ');
      // An empty mark, as from a match that begins at the line break, still gets one caret.
      carets.append(std::max<size_t>(column - mark_from, 1), '^');
      if (mark.continues) carets += "...";
      ++next;
    }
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
}
