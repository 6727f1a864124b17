#ifndef GAME_RSCLIB_RSCLINEDIFF_H
#define GAME_RSCLIB_RSCLINEDIFF_H

#include <cstddef>
#include <string>
#include <vector>

// One step of an edit script between two lists of lines: ' ' a line kept,
// '-' one removed, '+' one added, with its place in the old and in the new
// list (for a removal the new place is where the removal falls, and the
// other way round).
struct LINE_EDIT_TYPE {
  char kind;
  size_t old_line;
  size_t new_line;
};

// The edit script that turns the lines a into the lines b: every line of
// both once, in order; the shared start and end kept, the middle by the
// longest common subsequence of its lines. A middle whose lines that both
// sides hold are too many for that table is removed whole and added whole.
std::vector<LINE_EDIT_TYPE> line_edit_script(const std::vector<std::string>& a,
                                             const std::vector<std::string>& b);

// A text's change as a unified diff of its lines, for a person to read
// before a rebuild: "--- old_label" and "+++ new_label", then hunks with
// three lines of context. The texts are split at "\n"; a last line without
// one is a line too. Empty when the texts are equal. Every line and label
// is shown escaped (shown_text, rscescape.h). With colour, removed lines
// are red, added ones green and hunk heads cyan (terminal escapes).
std::string unified_line_diff(const std::string& old_text,
                              const std::string& new_text,
                              const std::string& old_label,
                              const std::string& new_label, bool colour);

#endif
