/*
 * Turns a current index into a wanted one by a list of removals and records. The entries are first
 * paired by pair_entries; plan_steps then builds the steps, either around what can stay in place
 * or by inserting everything anew, and try_steps runs them through rsc_apply_changes. Duplicates
 * of a text index can defeat a list, which shows only in that trial.
 */
#include "game/rsclib/rscplan.h"

#include <algorithm>
#include <map>
#include <set>

#include "game/COMMON/merngen.h"
#include "game/COMMON/rscformat.h"

namespace {

// Applies the steps by the rebuild's own function: PLAN_FOUND, the
// rebuild's refusal, or PLAN_ORDER_UNREACHABLE when the result is not the
// wanted index.
PLAN_RESULT_TYPE try_steps(const std::vector<int16_t>& current,
                           const std::vector<WANTED_ENTRY_TYPE>& wanted,
                           std::vector<PLAN_STEP_TYPE>& steps) {
  // The rules look at no record's bytes, only at whether there is one.
  static const char some_record = 0;
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    change.record = step.wanted < 0 ? nullptr : &some_record;
    changes.push_back(change);
  }
  std::vector<RSC_PLACED_TYPE> placed;
  std::vector<bool> inserted;
  int16_t code = rsc_apply_changes(current, changes.data(), changes.size(),
                                   placed, &inserted);
  if (code != MERN_OK) return {PLAN_REBUILD_REFUSED, code};
  for (size_t c = 0; c < steps.size(); ++c) steps[c].inserted = inserted[c];
  if (placed.size() != wanted.size()) return {PLAN_ORDER_UNREACHABLE, MERN_OK};
  for (size_t k = 0; k < placed.size(); ++k) {
    const WANTED_ENTRY_TYPE& entry = wanted[k];
    // A negative old_position means the text came from a step. Where only the second text of a
    // duplicate changes, its record lands on the first: at k = 0 the step's wanted is then not 0,
    // and the plan fails.
    bool same_text =
        placed[k].old_position < 0
            ? steps[static_cast<size_t>(placed[k].change)].wanted ==
                  static_cast<int32_t>(k)
            : placed[k].old_position == entry.current && !entry.changed;
    if (placed[k].text_index != entry.text_index || !same_text) {
      return {PLAN_ORDER_UNREACHABLE, MERN_OK};
    }
  }
  return {PLAN_FOUND, MERN_OK};
}

// The steps that keep the shared start and the last entries in place.
bool keep_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted,
                std::vector<PLAN_STEP_TYPE>& steps) {
  size_t count = wanted.size();
  size_t tail = std::min<size_t>(2, count);
  size_t tail_start = count - tail;
  int32_t previous = -1;
  for (size_t j = tail_start; j < count; ++j) {
    // An unpaired entry, at -1, fails here too: insertions land in front of the last two, so these
    // must already stand in order.
    if (wanted[j].current <= previous) return false;
    previous = wanted[j].current;
  }
  int32_t tail_first = tail > 0 ? wanted[tail_start].current
                                : static_cast<int32_t>(current.size());
  size_t prefix = 0;
  previous = -1;
  // The run may skip current entries, which are removed below, but must stay ahead of the kept
  // tail.
  while (prefix < tail_start && wanted[prefix].current > previous &&
         wanted[prefix].current < tail_first) {
    previous = wanted[prefix].current;
    ++prefix;
  }
  std::vector<bool> stays(current.size(), false);
  for (size_t j = 0; j < count; ++j) {
    if (j < prefix || j >= tail_start) {
      stays[static_cast<size_t>(wanted[j].current)] = true;
    }
  }
  // Removals go first: a record whose index still stands would replace that entry where it is
  // instead of being inserted.
  for (size_t i = 0; i < current.size(); ++i) {
    if (!stays[i]) steps.push_back({current[i], -1, false});
  }
  for (size_t j = 0; j < count; ++j) {
    bool kept = j < prefix || j >= tail_start;
    if (kept && wanted[j].changed) {
      steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
    }
  }
  // Going from 1, 2, 3, 4, 9 to 4, 3, 1, 2, 9 keeps 2 and 9; 4, 3 and 1 then each go in just
  // before them.
  for (size_t j = prefix; j < tail_start; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
  return true;
}

// The steps that insert every wanted entry anew: the last two first, while
// two current entries still stand for the insertion to go before, then the
// rest in order in front of them.
void rearrange_steps(const std::vector<int16_t>& current,
                     const std::vector<WANTED_ENTRY_TYPE>& wanted,
                     std::vector<PLAN_STEP_TYPE>& steps) {
  size_t count = wanted.size();
  size_t tail_start = count - std::min<size_t>(2, count);
  std::set<int16_t> tail_indexes;
  for (size_t j = tail_start; j < count; ++j) {
    tail_indexes.insert(wanted[j].text_index);
  }
  std::vector<int16_t> rest;
  // Entries with a tail index must go before the tail comes in, or its records would replace them
  // in place.
  for (int16_t text_index : current) {
    if (tail_indexes.count(text_index) != 0) {
      steps.push_back({text_index, -1, false});
    } else {
      rest.push_back(text_index);
    }
  }
  size_t standing = std::min<size_t>(2, rest.size());
  for (size_t i = 0; i + standing < rest.size(); ++i) {
    steps.push_back({rest[i], -1, false});
  }
  // With 3 and 4 standing, 5 and 9 give 5, 3, 4 and then 5, 9, 3, 4; removing 3 and 4 leaves the
  // new tail.
  for (size_t j = tail_start; j < count; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
  for (size_t i = rest.size() - standing; i < rest.size(); ++i) {
    steps.push_back({rest[i], -1, false});
  }
  for (size_t j = 0; j < tail_start; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
}

}  // namespace

// Hands out each index's positions in order as it recurs: current 7, 3, 7 with wanted 7, 7, 7
// gives 0, 2, -1.
std::vector<int32_t> pair_entries(const std::vector<int16_t>& current,
                                  const std::vector<int16_t>& wanted) {
  std::map<int16_t, std::vector<int32_t>> positions;
  for (size_t i = 0; i < current.size(); ++i) {
    positions[current[i]].push_back(static_cast<int32_t>(i));
  }
  std::map<int16_t, size_t> used;
  std::vector<int32_t> pairs;
  for (int16_t text_index : wanted) {
    size_t& next = used[text_index];
    auto found = positions.find(text_index);
    if (found != positions.end() && next < found->second.size()) {
      pairs.push_back(found->second[next]);
    } else {
      pairs.push_back(-1);
    }
    ++next;
  }
  return pairs;
}

// Each current in wanted must be -1 or a valid position, since keep_steps indexes with it. The
// steps count only on true; on false they may hold a list that failed.
bool plan_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted, bool rearrange,
                std::vector<PLAN_STEP_TYPE>& steps, PLAN_RESULT_TYPE& result) {
  steps.clear();
  if (rearrange) {
    rearrange_steps(current, wanted, steps);
  } else if (!keep_steps(current, wanted, steps)) {
    result = {PLAN_ORDER_UNREACHABLE, MERN_OK};
    return false;
  }
  result = try_steps(current, wanted, steps);
  return result.outcome == PLAN_FOUND;
}
