#ifndef GAME_RSCTOOL_RSCLINEDIFF_H
#define GAME_RSCTOOL_RSCLINEDIFF_H

#include <string>

// A text's change as a unified diff of its lines, for a person to read
// before a rebuild: "--- old_label" and "+++ new_label", then hunks with
// three lines of context. The texts are split at "\n"; a last line without
// one is a line too. Empty when the texts are equal. With colour, removed
// lines are red, added ones green and hunk heads cyan (terminal escapes).
std::string unified_line_diff(const std::string& old_text,
                              const std::string& new_text,
                              const std::string& old_label,
                              const std::string& new_label, bool colour);

#endif
