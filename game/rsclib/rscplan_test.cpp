/*
 * Checks plans by carrying them out: each case states a current and a wanted list of entries,
 * check_plan pairs and plans them, and the rebuild applies the steps to a file on a fake disk. The
 * result must match the file built from the wanted list byte for byte, so a plan that the rebuild
 * carries out differently fails even when plan_steps reported it as found.
 */
#include "game/rsclib/rscplan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscbuild.h"
#include "testsupport/testsupport.h"

namespace {

struct PLAN_CASE_TYPE {
  const char* label;
  std::vector<RSC_ENTRY_BYTES_TYPE> current;
  std::vector<RSC_ENTRY_BYTES_TYPE> wanted;
  // False when neither way of planning may succeed; check_plan then stops before the rebuild.
  bool reachable;
};

std::vector<int16_t> indexes_of(const std::vector<RSC_ENTRY_BYTES_TYPE>& list) {
  std::vector<int16_t> indexes;
  for (const auto& entry : list) indexes.push_back(entry.text_index);
  return indexes;
}

void check_plan(const PLAN_CASE_TYPE& c) {
  SCOPED_TRACE(c.label);
  std::vector<int16_t> current = indexes_of(c.current);
  std::vector<int32_t> pairs = pair_entries(current, indexes_of(c.wanted));
  std::vector<WANTED_ENTRY_TYPE> wanted;
  for (size_t j = 0; j < c.wanted.size(); ++j) {
    // The order of the two tests matters: an unpaired entry has -1, which must not be used as an
    // index.
    bool changed =
        pairs[j] < 0 ||
        c.current[static_cast<size_t>(pairs[j])].text != c.wanted[j].text;
    wanted.push_back({c.wanted[j].text_index, pairs[j], changed});
  }
  std::vector<PLAN_STEP_TYPE> steps;
  PLAN_RESULT_TYPE result;
  // Keeping entries in place is tried first and rearranging is the fallback, as when 5 is added
  // between 4 and 9: the new last two are then 5 and 9, and 5 has no current entry to keep.
  bool planned = plan_steps(current, wanted, false, steps, result) ||
                 plan_steps(current, wanted, true, steps, result);
  ASSERT_EQ(c.reachable, planned)
      << "outcome " << result.outcome << " code " << result.rebuild_code;
  if (!planned) return;
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    if (step.wanted >= 0) {
      // A reference, since change.record points into the text until the rebuild has run. An empty
      // text still has a non-null data(), so it stays a record and does not turn into a removal.
      const std::string& text = c.wanted[static_cast<size_t>(step.wanted)].text;
      change.record = text.data();
      change.length = static_cast<uint32_t>(text.size());
    }
    changes.push_back(change);
  }
  FAKE_DISK_TYPE disk("text.rsc", make_rsc_bytes(c.current));
  OPS_SWAP_TYPE swap(&disk);
  RSC_TYPE rsc;
  ASSERT_TRUE(rsc.read_header("text.rsc"));
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = false;
  ASSERT_TRUE(rsc_rebuild(rsc, "text.rsc", changes.data(),
                          static_cast<int16_t>(changes.size()), options))
      << "code " << mern_err_code;
  // Compares whole files, so order, indexes and texts are all covered at once.
  EXPECT_EQ(make_rsc_bytes(c.wanted), disk.bytes("text.rsc"));
}

TEST(ImportPlan, GivesTheWantedFileThroughTheRebuild) {
  // Cases whose wanted list still ends in 4 and 9 keep both in place; the reordered one keeps 2
  // and 9 instead.
  const std::vector<RSC_ENTRY_BYTES_TYPE> base = {{1, "one\xFE"},
                                                  {2, "two\xFE"},
                                                  {3, "three\xFE"},
                                                  {4, "four\xFE"},
                                                  {9, ""}};
  // Removing a duplicate's first entry works although wanted 1 is paired with that entry: the
  // removal drops it, and the record then rewrites the 1 left over with the text it already has.
  // In the last case the record for "one" replaces "again" instead of being inserted, which leaves
  // two entries where three are wanted.
  const PLAN_CASE_TYPE cases[] = {
      {"the same", base, base, true},
      {"texts replaced, the end marker's among them",
       base,
       {{1, "ONE\xFE"}, {2, "two\xFE"}, {3, ""}, {4, "4\xFE"}, {9, ""}},
       true},
      {"first and middle removed",
       base,
       {{2, "two\xFE"}, {4, "four\xFE"}, {9, ""}},
       true},
      {"added where the rebuild puts it",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {5, "new\xFE"},
        {4, "four\xFE"},
        {9, ""}},
       true},
      {"added at the start",
       base,
       {{0, "zero\xFE"},
        {1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {9, ""}},
       true},
      {"added before the end marker",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {5, "new\xFE"},
        {9, ""}},
       true},
      {"reordered",
       base,
       {{4, "four\xFE"},
        {3, "three\xFE"},
        {1, "one\xFE"},
        {2, "two\xFE"},
        {9, ""}},
       true},
      {"a new end marker",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {7, ""}},
       true},
      {"the end marker becomes a text",
       base,
       {{1, "one\xFE"}, {9, "nine\xFE"}, {4, "four\xFE"}, {8, ""}},
       true},
      {"nothing shared",
       base,
       {{11, "a\xFE"}, {12, "b\xFE"}, {13, "c\xFE"}, {14, ""}},
       true},
      {"only an end marker left", base, {{9, ""}}, true},
      {"only a new end marker", base, {{7, ""}}, true},
      {"a file of two entries grows",
       {{1, "one\xFE"}, {9, ""}},
       {{5, "five\xFE"}, {1, "one\xFE"}, {9, ""}},
       true},
      {"a duplicate's first text changes",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{1, "A\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       true},
      {"a duplicate's first entry removed",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       true},
      {"a duplicate's second text cannot change alone",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "C\xFE"}, {9, ""}},
       false},
      {"a duplicate cannot be made",
       base,
       {{1, "one\xFE"}, {1, "again\xFE"}, {9, ""}},
       false},
  };
  for (const PLAN_CASE_TYPE& c : cases) check_plan(c);
}

}  // namespace
