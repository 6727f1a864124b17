#ifndef GAME_RSCTOOL_RSCREPLACECMD_H
#define GAME_RSCTOOL_RSCREPLACECMD_H

#include <cstddef>

#include "game/rsctool/rsccommand.h"

// The lines of diffs a plan shows at most: a text's diff is shown whole
// while fewer have been shown, and the texts after that are only counted,
// so that a replace over a whole large file plans in seconds and prints
// what a person can read.
constexpr size_t replace_plan_diff_lines = 10000;

// replace FIND WITH: every match of FIND (as find matches it) in the texts
// of the file, or in those --only lists, replaced by WITH in one rebuild
// (rscreplace.h has the rules). Prints the plan (each changed text as a
// diff unless --yes alone, up to replace_plan_diff_lines, with a line
// that counts the texts whose diff is left out; the counts, the texts
// refused and the warnings of the check), asks once unless --yes, and
// rebuilds; a text that another run changed since the plan is kept.
// exit_success when the file was rebuilt or a dry run found something to
// change, exit_failure when nothing matched, a text was refused (without
// --skip-refused) or the rebuild failed, exit_usage for a FIND or WITH
// that cannot be used.
int run_replace(const RSCTOOL_ARGS_TYPE& args);

#endif
