#ifndef GAME_RSCLIB_RSCCHECK_H
#define GAME_RSCLIB_RSCCHECK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

// Checks of a translated text, on records: against its source, it keeps
// the same codes (centred breaks, variants, end codes inside the text, NUL
// and other control bytes; line breaks may move) and the same placeholders;
// on its own, no line is wider and no text longer than the screen allows.

struct CHECK_OPTIONS_TYPE {
  int32_t width = 0;  // the widest line in characters; 0: not checked
  int32_t lines = 0;  // the most lines of a text; 0: not checked
  // What a placeholder looks like (RE2 syntax), over the text's lines as
  // the reader sees them (no codes, bytes above 0x7F as code page 437).
  std::string placeholder = "%[A-Za-z]+";
};

// One problem: the line of the text it is on (from 1) and what it is.
struct CHECK_PROBLEM_TYPE {
  int32_t line;
  std::string message;
};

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
                                        const std::string* source) const;

 private:
  CHECK_OPTIONS_TYPE options;
  std::unique_ptr<re2::RE2> placeholder;
};

#endif
