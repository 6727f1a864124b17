/*
 * Checks both merge functions row by row against tables of expected fates; a failing row prints
 * its label, or its fate and choice.
 */
#include "game/rsclib/rscmerge.h"

#include <gtest/gtest.h>

namespace {

// The last three rows set same beside one or both change flags, to show that equal texts win over
// what those flags would give.
TEST(MergeFate, ChangesTheFileOnlyWhereNoOnesWorkIsUndone) {
  struct {
    const char* label;
    bool same, changed_in_file, changed_incoming;
    MERGE_FATE_TYPE fate;
  } cases[] = {
      {"neither changed", false, false, false, MERGE_UNCHANGED},
      {"only what comes in", false, false, true, MERGE_APPLY},
      {"only the file", false, true, false, MERGE_KEEP},
      {"both", false, true, true, MERGE_CONFLICT},
      {"the same text, both changed", true, true, true, MERGE_UNCHANGED},
      {"the same text, the file changed", true, true, false, MERGE_UNCHANGED},
      {"the same text, what comes in changed", true, false, true,
       MERGE_UNCHANGED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fate,
              merge_fate({c.same, c.changed_in_file, c.changed_incoming}))
        << c.label;
  }
}

// Each of the last three rows pairs a fate that is no conflict with a choice that would alter it
// if conflicts were not tested for.
TEST(MergeFate, AChoiceSettlesConflictsAlone) {
  struct {
    MERGE_FATE_TYPE fate;
    MERGE_CHOICE_TYPE choice;
    MERGE_FATE_TYPE settled;
  } cases[] = {
      {MERGE_CONFLICT, MERGE_ASK, MERGE_CONFLICT},
      {MERGE_CONFLICT, MERGE_KEEP_FILE, MERGE_KEEP},
      {MERGE_CONFLICT, MERGE_TAKE_INCOMING, MERGE_APPLY},
      {MERGE_KEEP, MERGE_TAKE_INCOMING, MERGE_KEEP},
      {MERGE_APPLY, MERGE_KEEP_FILE, MERGE_APPLY},
      {MERGE_UNCHANGED, MERGE_TAKE_INCOMING, MERGE_UNCHANGED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.settled, settle_merge_conflict(c.fate, c.choice))
        << c.fate << " " << c.choice;
  }
}

}  // namespace
