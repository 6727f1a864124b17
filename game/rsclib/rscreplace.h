#ifndef GAME_RSCLIB_RSCREPLACE_H
#define GAME_RSCLIB_RSCREPLACE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/COMMON/rscbuild.h"
#include "game/rsclib/rsccheck.h"
#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscresource.h"

// Search and replace over the texts of the resource file, on records.
//
// A match is found as find finds it (rscfind.h: the decoded text, blanks of
// a phrase matching any run of blanks, a line break included, or a regular
// expression), and then replaced in the record itself, so that the codes
// around it stay as they are:
//   - a match begins and ends on a whole character, never inside one, and
//     the codes the decoded text leaves out just before or after it are
//     not part of it;
//   - it never swallows a code: a centred break, a variant or an end code
//     inside a match (which the decoded text shows as a plain line break or
//     not at all) leaves that match as it is, unless a group of a regular
//     expression that the replacement names (\1) carries it;
//   - the blanks of a phrase carry the text's own: where the text breaks
//     the phrase with a line break or a code, the replacement's blank run
//     of the same place (its first for the phrase's first, and so on) is
//     the text's blanks as they stand; a replacement without that blank
//     run leaves the match as it is. A regular expression sees a line
//     break as "\n" and a TAB and the other control codes as themselves;
//     it swallows one only where it names it, so that its match no longer
//     holds with a space in the code's place ("\n" names a line break;
//     \s, "." or a class that takes a space do not), or where a group
//     that the replacement names carries it. Else the match is left.
//
// The replacement is a text in the lossless form with code page 437
// (rsctext.h: {centre}, {tab}, {{, ...), encoded by the lossless import;
// with a regular expression \1 to \9 name its groups (\0 the whole match)
// and \\ is a backslash.

struct REPLACE_OPTIONS_TYPE {
  bool ignore_case = false;
  bool regex = false;
  bool whole_word = false;  // find's whole words (rscfind.h)
};

// The matches a replace takes: those that begin at or after from, a byte
// of the record's decoded text (find_decode's form), and no more than most
// (at least 1) of them; the others are left out of the counts. The text
// before from is still the context of ^ and \b and of whole words.
struct REPLACE_RANGE_TYPE {
  size_t from = 0;
  size_t most = SIZE_MAX;
};

// One record after the replace.
struct TEXT_REPLACED_TYPE {
  // The new bytes; the old ones when nothing changed; empty when longer
  // than the limit of the replace.
  std::string record;
  size_t size = 0;      // the new record's length, counted whole past the limit
  size_t replaced = 0;  // matches replaced
  size_t left = 0;      // matches left as they are (codes, a cut character)
  // For a range with a bound (most) and a record within the limit: the
  // byte of the new record's decoded text just past the last replacement,
  // where a replace of the next match goes on from.
  size_t resume = 0;
};

class TEXT_REPLACE_TYPE {
 public:
  TEXT_REPLACE_TYPE();
  ~TEXT_REPLACE_TYPE();
  TEXT_REPLACE_TYPE(const TEXT_REPLACE_TYPE&) = delete;
  TEXT_REPLACE_TYPE& operator=(const TEXT_REPLACE_TYPE&) = delete;

  // Compiles the phrase (find's refusals: empty, does not parse, not UTF-8,
  // over the budget) and the replacement (a token that does not parse, a
  // character code page 437 lacks, {noend}, a group the pattern lacks); a
  // regular expression that matches the empty text is refused. False with
  // the fault, whose words begin "the replacement: " for a fault in with.
  bool prepare(const std::string& phrase, const std::string& with,
               const REPLACE_OPTIONS_TYPE& options, RSC_FAULT_TYPE& fault);

  // Replaces every match of a record (the text's bytes as stored). A new
  // record longer than limit bytes is only measured, never kept, so that a
  // replacement that multiplies a text costs no more memory than limit.
  void replace(const std::string& record, TEXT_REPLACED_TYPE& out,
               size_t limit = SIZE_MAX,
               const REPLACE_RANGE_TYPE& range = {}) const;

  // Whether the matching ran out of its time (TEXT_SEARCH_TYPE's); the
  // records replaced since then are not to be kept.
  bool out_of_time() const { return search.out_of_time(); }
  std::string out_of_time_reason() const { return search.out_of_time_reason(); }

 private:
  // A part of the replacement: bytes of its own, or the record's bytes of a
  // group of the match (for a phrase, a blank run: the replacement's own
  // blanks unless the text's must be kept).
  struct PIECE_TYPE {
    std::string bytes;
    int group = -1;
  };
  bool parse_regex_with(const std::string& with, RSC_FAULT_TYPE& fault);
  bool parse_phrase_with(const std::string& with, RSC_FAULT_TYPE& fault);
  bool names_code(const std::string& text, size_t begin, size_t end,
                  size_t code, size_t& budget) const;

  TEXT_SEARCH_TYPE search;
  // The regular expression once more, for the question whether a match
  // still holds with a code put aside (RE2 anchors it; the search cannot).
  std::unique_ptr<re2::RE2> pattern;
  REPLACE_OPTIONS_TYPE options;
  std::vector<PIECE_TYPE> pieces;
  std::vector<bool> carried;  // by group: the replacement names it
};

// A text the replace touches: every text with a match, replaced or not.
struct REPLACE_TEXT_TYPE {
  int32_t position = 0;
  int16_t text_index = 0;
  std::string before;  // the record as the plan read it
  std::string after;   // the record it becomes; empty when refused as too long
  size_t replaced = 0;
  size_t left = 0;
  size_t resume = 0;  // TEXT_REPLACED_TYPE's
  // The new record breaks a limit, or the entry is not the first with its
  // text index (the rebuild changes only that one): nothing is written for
  // it, and unless the refused texts are skipped, for no text.
  bool refused = false;
  RSC_FAULT_TYPE refusal;
  // The check's problems of after against before (codes, placeholders):
  // what the replacement may break in a format string.
  std::vector<CHECK_PROBLEM_TYPE> warnings;
};

struct REPLACE_PLAN_TYPE {
  std::vector<REPLACE_TEXT_TYPE> texts;  // in file order
  size_t changed_texts = 0;              // not refused, with a replacement
  size_t occurrences = 0;                // replaced in those texts
  size_t refused_texts = 0;
  size_t left = 0;  // matches left as they are, in every text
};

// The check that judges each replaced text (its warnings); false with the
// fault of a check that cannot be prepared.
bool prepare_replace_check(TEXT_CHECK_TYPE& check, RSC_FAULT_TYPE& fault);

// Replaces the matches of one record and judges the result as a plan judges
// each text, for a caller that holds its texts itself (the editor, with its
// pending ones): sets every field but position and text_index, which the
// caller sets first. first: the entry is the first with its text index, the
// only one a rebuild changes. range: the matches taken. False, text
// unchanged, when the record holds no match in the range.
bool plan_replace_text(const TEXT_REPLACE_TYPE& replace,
                       const TEXT_CHECK_TYPE& check, const std::string& record,
                       bool first, REPLACE_TEXT_TYPE& text,
                       const REPLACE_RANGE_TYPE& range = {});

// Adds a text plan_replace_text touched to the plan's texts and counts.
void plan_add_text(REPLACE_PLAN_TYPE& plan, REPLACE_TEXT_TYPE text);

// Plans the replace over each text of the open file, or of those whose text
// index is in only when it is not empty. False with the fault: a text that
// cannot be read, a text index of only the file lacks.
bool plan_replace(RESOURCE_TYPE& resource, const std::string& file_name,
                  const TEXT_REPLACE_TYPE& replace,
                  const std::vector<int16_t>& only, REPLACE_PLAN_TYPE& plan,
                  RSC_FAULT_TYPE& fault);

// What a commit of the plan does once the file is locked for the rebuild.
struct REPLACE_COMMIT_TYPE {
  // The change of every planned text, not refused, that the file still
  // holds as the plan read it; each points into the plan, which must
  // outlive it.
  std::vector<RSC_CHANGE_TYPE> changes;
  // The texts another run changed (or removed) since the plan: by the
  // imports' merge rule, not overwritten.
  std::vector<int16_t> kept;
};

// Re-reads each planned text through resource, which holds the file's
// exclusive lock, and makes the changes. False with the fault of a text
// that cannot be read.
bool replace_changes(RESOURCE_TYPE& resource, const std::string& file_name,
                     const REPLACE_PLAN_TYPE& plan, REPLACE_COMMIT_TYPE& out,
                     RSC_FAULT_TYPE& fault);

#endif
