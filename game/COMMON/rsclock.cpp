#include "game/COMMON/rsclock.h"

#include "COMMON/fileutil.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rsccommit.h"
#include "platform/psystem.h"

namespace {

// Each round that finds the name moved on to a newer file locks that one;
// the bound only guards against a file replaced without end.
constexpr int max_lock_rounds = 1000;
// Between tries of a lock held by another run, while the caller is not yet
// told: short against the patience, long against the cost of a try.
constexpr int32_t lock_poll_ms = 10;
// lock_telling's result when the caller's wait limit ran out.
constexpr int16_t lock_gave_up = 2;

// 0 once locked within limit_ms, lock_gave_up after it, or -1 as
// pstream_try_lock.
int16_t lock_within(PSTREAM_TYPE* stream, bool exclusive, int32_t limit_ms) {
  for (int32_t waited = 0;; waited += lock_poll_ms) {
    int16_t result = pstream_try_lock(stream, exclusive);
    if (result != 1) return result;
    if (waited >= limit_ms) return lock_gave_up;
    psys_sleep_milliseconds(lock_poll_ms);
  }
}

// 0 once locked, or -1 as pstream_lock. With a notice not yet given, the
// lock is tried without waiting until the patience runs out; the notice is
// given then, and the rest is a plain wait.
int16_t lock_telling(PSTREAM_TYPE* stream, bool exclusive,
                     const char* file_name,
                     const RSC_LOCK_WAITING_TYPE& waiting, bool& told) {
  if (waiting == nullptr || told) return pstream_lock(stream, exclusive);
  for (int32_t waited = 0;; waited += lock_poll_ms) {
    int16_t result = pstream_try_lock(stream, exclusive);
    if (result != 1) return result;
    if (waited >= rsc_lock_patience_ms) break;
    psys_sleep_milliseconds(lock_poll_ms);
  }
  told = true;
  waiting(file_name);
  return pstream_lock(stream, exclusive);
}

}  // namespace

RSC_LOCK_TYPE::~RSC_LOCK_TYPE() {
  release();
}

RSC_LOCK_RESULT_TYPE RSC_LOCK_TYPE::acquire(
    const char* file_name, bool exclusive,
    const RSC_LOCK_WAITING_TYPE& waiting) {
  release();
  gave_up_waiting = false;
  bool told = false;  // once for the whole wait, whatever the rounds
  for (int round = 0; round < max_lock_rounds; ++round) {
    locked_stream = openfile(file_name, "rb", FALSE);
    if (locked_stream == nullptr) {
      mern_log_not_regular(file_name);
      return RSC_NOT_OPENED;
    }
    int16_t locked =
        wait_limit_ms >= 0
            ? lock_within(locked_stream, exclusive, wait_limit_ms)
            : lock_telling(locked_stream, exclusive, file_name, waiting, told);
    if (locked == lock_gave_up) {
      release();
      gave_up_waiting = true;
      return RSC_NOT_OPENED;
    }
    if (locked != 0) return RSC_OPEN_UNLOCKED;
    if (pstream_is_named_file(locked_stream)) {
      // Only under the exclusive lock is no other run between the backup
      // and the last rename of its commit.
      if (exclusive) rsc_recover_backup(file_name, locked_stream);
      return RSC_LOCKED;
    }
    release();
  }
  return RSC_NOT_OPENED;
}

void RSC_LOCK_TYPE::release() {
  if (locked_stream != nullptr) pstream_close(locked_stream);
  locked_stream = nullptr;
}
