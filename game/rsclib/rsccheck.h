#ifndef GAME_RSCLIB_RSCCHECK_H
#define GAME_RSCLIB_RSCCHECK_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscpo.h"

namespace re2 {
class RE2;
}

// Checks of a translated text, on records: against its source, it keeps
// the same codes (centred breaks, variants, end codes inside the text, NUL
// and other control bytes; line breaks may move) and the same printf
// conversions (rscprintf.h), or where it is no printf format the same
// placeholders by a pattern; on its own, no line is wider and no text
// longer than the screen allows.

struct CHECK_OPTIONS_TYPE {
  int32_t width = 0;  // the widest line in characters; 0: not checked
  int32_t lines = 0;  // the most lines of a text; 0: not checked
  // What a placeholder looks like (RE2 syntax) in a text whose source is no
  // printf format (a game's own "%ra" makes it none), compared by count
  // over the text's lines as the reader sees them (no codes, bytes above
  // 0x7F as code page 437); empty for none.
  std::string placeholder = "%[A-Za-z]+";
};

// One problem: the line of the text it is on (from 1), what it is, and the
// byte of the record it is at; npos where it is at no one byte (a line too
// wide, a thing the text lacks).
struct CHECK_PROBLEM_TYPE {
  int32_t line;
  std::string message;
  size_t offset = std::string::npos;
};

// Whether a text's placeholders are printf conversions.
enum CHECK_PRINTF_TYPE : int16_t {
  CHECK_PRINTF_BY_SOURCE = 0,  // when its source is_printf_text
  CHECK_PRINTF_ALWAYS = 1,     // an entry flagged c-format
  CHECK_PRINTF_NEVER = 2,      // an entry flagged no-c-format
};

// What one text's own entry says of it: limits that take the place of the
// options' (0: the options' hold), and how its placeholders are read.
struct CHECK_TEXT_TYPE {
  int32_t width = 0;
  int32_t lines = 0;
  CHECK_PRINTF_TYPE printf_rule = CHECK_PRINTF_BY_SOURCE;
};

// A PO entry's limits and flags. A limit is an extracted comment
//   #. limit: 40 columns, 6 lines
// (either part alone, "1 column" and "1 line" too), which msgmerge carries
// from the template into every translation as it carries no unknown flag.
CHECK_TEXT_TYPE po_entry_check(const PO_ENTRY_TYPE& entry);
// The comment's text for limits (0: none), as po_entry_check reads it.
std::string po_limit_comment(int32_t width, int32_t lines);

// The printf problems of the record text against the record source, in
// line order: each argument's conversion as the source writes it (flags,
// width, precision, length, conversion; by number where "N$" is written,
// else by order), as many "%%", no "%" that begins no conversion, no mix of
// numbered and unnumbered ones. None unless is_printf_text(source).
std::vector<CHECK_PROBLEM_TYPE> compare_placeholders(std::string_view source,
                                                     std::string_view text);

class TEXT_CHECK_TYPE {
 public:
  TEXT_CHECK_TYPE();
  ~TEXT_CHECK_TYPE();
  TEXT_CHECK_TYPE(const TEXT_CHECK_TYPE&) = delete;
  TEXT_CHECK_TYPE& operator=(const TEXT_CHECK_TYPE&) = delete;

  // False with RE2's reason for a placeholder pattern it refuses.
  bool prepare(const CHECK_OPTIONS_TYPE& options, std::string& error);
  // The problems of a record, in line order; source null for none.
  std::vector<CHECK_PROBLEM_TYPE> check(const std::string& record,
                                        const std::string* source,
                                        const CHECK_TEXT_TYPE& own = {}) const;
  // Whether the placeholder pattern ran out of its time (PATTERN_TIME_TYPE):
  // from then on check finds no more placeholders, and a caller must say
  // that the check was cut short, with out_of_time_reason().
  bool out_of_time() const { return time.spent(); }
  std::string out_of_time_reason() const { return time.reason(); }

 private:
  CHECK_OPTIONS_TYPE options;
  std::unique_ptr<re2::RE2> placeholder;
  mutable PATTERN_TIME_TYPE time;
  // The byte every placeholder begins with, where the pattern fixes one
  // that the reader's form of a record keeps as it is (printable ASCII but
  // the space), so that a record without it is known to hold none; -1
  // otherwise.
  int placeholder_lead = -1;
};

#endif
