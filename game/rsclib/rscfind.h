#ifndef GAME_RSCLIB_RSCFIND_H
#define GAME_RSCLIB_RSCFIND_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

// Finding a phrase in the texts as a reader sees them. A text is searched in
// its decoded form, the one the extract writes (line breaks as lines, the
// other codes dropped, the text ending at a NUL), with bytes 0x80 and above
// as their code page 437 characters in UTF-8, so that a phrase typed on any
// terminal finds them.
//
// A phrase matches literally, except that each run of blanks in it (spaces,
// TABs, line ends) matches any run of blanks in the text, a line break
// included: a phrase seen on one line of the game's screen is found where
// the text breaks it. A regular expression (RE2 syntax, matched in linear
// time) sees the decoded text itself, a line break as "\n". A match holds at
// least one character; matches do not overlap.

struct FIND_OPTIONS_TYPE {
  bool ignore_case = false;  // Unicode simple case folding
  bool regex = false;
  // Each run of blanks of a phrase (not a regular expression) is a group of
  // its own, so that each_match gives the text's blanks it matched. The
  // matches stay the same.
  bool group_blanks = false;
  // A match next to a letter or digit (Unicode's: code page 437's letters
  // too, not its signs or box lines), where the match itself begins or
  // ends with one, is no match; the search goes on from the character after
  // that candidate's first, so that a match overlapping it is still found.
  bool whole_word = false;
};

// A match, or one of its groups, as the bytes [begin, end) of the decoded
// text; a group that took no part in the match is not matched.
struct FIND_SPAN_TYPE {
  size_t begin = 0;
  size_t end = 0;
  bool matched = false;
};

// A line of a text that holds matches, with every match that begins on it:
// each line is given once, however many matches it holds, so that what a
// search keeps and prints grows with the text, never with the matches.
struct FIND_MARK_TYPE {
  int32_t column = 0;  // in characters, from 1
  size_t begin = 0;    // the match's bytes on the line
  size_t end = 0;
  bool continues = false;  // runs on past the end of the line
};
struct FIND_LINE_TYPE {
  int32_t line = 0;                   // from 1
  std::string text;                   // that line of the decoded text, in UTF-8
  std::vector<FIND_MARK_TYPE> marks;  // in order, never overlapping
};

// The run-time budget of a pattern. Within its program budget (below) RE2's
// fast matcher is linear in the text, but a pattern whose states outgrow the
// matcher's room (a letter class before a long counted repetition, as in
// "[a-m].{300}[n-z]") falls back to a matcher that costs the program's size
// on every byte: minutes on a big file. A search may spend, in the time its
// threads spent matching, summed, pattern_time_base_microseconds, and more
// for each megabyte of text and each match it gave (a match costs its
// caller's work too); past that the search stops. An ordinary pattern
// spends a tenth of it or less, so a busy host that slows it some times over
// does not stop it.
constexpr int64_t pattern_time_base_microseconds = 1000000;
constexpr int64_t pattern_time_per_megabyte_microseconds = 10000;
constexpr int64_t pattern_time_per_match_microseconds = 5;

// The time one search has spent against that budget, shared by the threads
// of the search.
class PATTERN_TIME_TYPE {
 public:
  // Counts the bytes of a text about to be matched.
  void given(size_t bytes);
  // Adds matches found and the time they took; false once the budget is
  // spent, and from then on.
  bool spend(size_t found, int64_t microseconds);
  bool spent() const { return over.load(std::memory_order_relaxed); }
  // Why the search stopped, for a message.
  std::string reason() const;

 private:
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> matches{0};
  std::atomic<int64_t> microseconds{0};
  std::atomic<bool> over{false};
};

class TEXT_SEARCH_TYPE {
 public:
  TEXT_SEARCH_TYPE();
  ~TEXT_SEARCH_TYPE();
  TEXT_SEARCH_TYPE(const TEXT_SEARCH_TYPE&) = delete;
  TEXT_SEARCH_TYPE& operator=(const TEXT_SEARCH_TYPE&) = delete;

  // Compiles the phrase. false with a message for a phrase that is empty or
  // only blanks, a regular expression that does not parse, and a phrase that
  // is not valid UTF-8; the search then finds nothing.
  bool prepare(const std::string& phrase, const FIND_OPTIONS_TYPE& options,
               std::string& error);

  // Gives each match in a decoded text (find_decode's form) that begins at
  // or after from to each_match, in order, until it returns false: the
  // whole match first, then each group of the pattern (groups() of them).
  // The text before from is still the context of ^ and \b. Empty matches
  // are passed over, as the search passes them over. Returns how many
  // matches were given.
  size_t each_match(
      const std::string& text, bool with_groups,
      const std::function<bool(const std::vector<FIND_SPAN_TYPE>&)>& each,
      size_t from = 0) const;
  // The groups of the prepared pattern; 0 before a prepare succeeds.
  int groups() const;
  // Whether the prepared pattern matches the empty text.
  bool matches_empty_text() const;

  // Gives each line of a record (the text's bytes as stored) that holds a
  // match to each_line, in order, until it returns false; returns how many
  // matches the lines given held.
  size_t search_lines(
      const std::string& record,
      const std::function<bool(const FIND_LINE_TYPE&)>& each_line) const;
  // Whether the record holds a match: search_lines up to the first line
  // that holds one.
  bool contains(const std::string& record) const;

  // Whether the search ran out of its time (PATTERN_TIME_TYPE): from then
  // on each_match, and so search_lines, gives nothing, and a caller must say
  // that the search was cut short, with out_of_time_reason().
  bool out_of_time() const { return time.spent(); }
  std::string out_of_time_reason() const { return time.reason(); }

 private:
  std::unique_ptr<re2::RE2> pattern;
  mutable PATTERN_TIME_TYPE time;
  bool whole_word = false;
};

// The budget of a pattern a user gives (find's phrase and --regex, check's
// --placeholder): RE2 may take pattern_memory_budget bytes for it, and its
// compiled program, forward and reversed, at most pattern_program_budget
// instructions. A larger program is refused at once: past that size RE2's
// fast matcher runs out of room on ordinary texts and falls back to one
// that spends time in proportion to the program on every byte (a counted
// repetition such as .{1000} compiles to a thousand copies of its part).
constexpr int64_t pattern_memory_budget = 8 << 20;
constexpr int pattern_program_budget = 5000;

enum PATTERN_REFUSAL_TYPE : int16_t {
  PATTERN_ACCEPTED = 0,
  PATTERN_BAD_UTF8 = 1,
  PATTERN_DOES_NOT_PARSE = 2,
  PATTERN_OVER_BUDGET = 3,
};
// Compiles a pattern within the budget; null with the refusal and its
// reason otherwise.
std::unique_ptr<re2::RE2> compile_budgeted_pattern(
    const std::string& pattern, bool case_sensitive,
    PATTERN_REFUSAL_TYPE& refusal, std::string& reason);

// The decoded UTF-8 form of a record that the search works on.
std::string find_decode(const std::string& record);

// A match's line for a terminal, and a line of carets under the match:
// control characters are shown as \xHH, so that no byte of a text can steer
// the terminal, and the carets stand under the characters they mark.
// A line with several matches has carets under each.
void mark_line(const FIND_LINE_TYPE& line, std::string& shown,
               std::string& carets);

#endif
