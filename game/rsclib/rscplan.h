#ifndef GAME_RSCLIB_RSCPLAN_H
#define GAME_RSCLIB_RSCPLAN_H

#include <cstdint>
#include <vector>

// The plan of an import.
//
// The rebuild takes a list of changes keyed by text index: a record replaces
// the first entry with that index or, when there is none, is inserted two
// places from the end; a removal drops the first entry with that index. The
// plan finds such a list that turns the current index into the wanted one,
// entry for entry and in order.

// Pairs each wanted entry with the current entry of the same text index and
// the same occurrence (the n-th 8751 with the n-th 8751); -1 for none.
std::vector<int32_t> pair_entries(const std::vector<int16_t>& current,
                                  const std::vector<int16_t>& wanted);

struct WANTED_ENTRY_TYPE {
  int16_t text_index = 0;
  int32_t current = -1;  // the paired current entry, or -1
  bool changed = true;   // its text differs from the paired entry's
};

// One change: a removal (wanted -1) or the record of a wanted entry, which
// replaces the entry's text or is inserted (set by plan_steps).
struct PLAN_STEP_TYPE {
  int16_t text_index;
  int32_t wanted;
  bool inserted = false;
};

// What a plan came to; a value of its own, apart from the rebuild's codes.
enum PLAN_OUTCOME_TYPE : int16_t {
  PLAN_FOUND = 0,
  PLAN_ORDER_UNREACHABLE = 1,  // the changes cannot give this order
  PLAN_REBUILD_REFUSED = 2,    // the rebuild refuses the changes
};

struct PLAN_RESULT_TYPE {
  PLAN_OUTCOME_TYPE outcome = PLAN_FOUND;
  // With PLAN_REBUILD_REFUSED the rebuild's own code: MERN_BAD_POSITION (too
  // few entries to insert) or MERN_TOO_MANY_RECORDS (too many); else
  // MERN_OK.
  int16_t rebuild_code = 0;
};

// The changes that keep in place the longest run of entries that the
// wanted index shares with the current one from its start, and its last two
// entries; every other wanted entry is inserted anew (moved, when it was
// already there). With rearrange set, every wanted entry is inserted anew.
// The steps are tried with the rebuild's own rsc_apply_changes, so a plan
// found is what the rebuild will do. True with the steps (and PLAN_FOUND);
// false with what the plan came to instead.
bool plan_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted, bool rearrange,
                std::vector<PLAN_STEP_TYPE>& steps, PLAN_RESULT_TYPE& result);

#endif
