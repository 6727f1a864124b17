/*
 * Derives a text's fate from three flags: equal texts settle it before either change flag is read,
 * and a user's choice then alters nothing but a conflict.
 */
#include "game/rsclib/rscmerge.h"

MERGE_FATE_TYPE merge_fate(const MERGE_SIDES_TYPE& sides) {
  if (sides.same) return MERGE_UNCHANGED;
  if (!sides.changed_incoming) {
    return sides.changed_in_file ? MERGE_KEEP : MERGE_UNCHANGED;
  }
  return sides.changed_in_file ? MERGE_CONFLICT : MERGE_APPLY;
}

MERGE_FATE_TYPE settle_merge_conflict(MERGE_FATE_TYPE fate,
                                      MERGE_CHOICE_TYPE choice) {
  if (fate != MERGE_CONFLICT || choice == MERGE_ASK) return fate;
  return choice == MERGE_TAKE_INCOMING ? MERGE_APPLY : MERGE_KEEP;
}
