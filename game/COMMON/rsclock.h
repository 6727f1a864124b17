#ifndef GAME_COMMON_RSCLOCK_H
#define GAME_COMMON_RSCLOCK_H

#include <cstdint>
#include <functional>

#include "platform/pstream.h"

// The resource file open for one run and held locked, so that two runs never
// interleave: shared for a reader, exclusive for a run that changes it. The
// open stream is the run's one view of the file: the index, the texts and
// the rebuild's source are all read from it (RSC_TYPE's stream operations,
// RSC_REBUILD_OPTIONS_TYPE::source).

// What acquire got; every caller decides on each.
enum RSC_LOCK_RESULT_TYPE : int16_t {
  RSC_LOCKED = 0,         // open and locked
  RSC_OPEN_UNLOCKED = 1,  // open, on a file system without locks: the run
                          // goes on unlocked
  RSC_NOT_OPENED = 2,     // the file cannot be opened (the checked open has
                          // logged why), or it was replaced without end
};

// How long a run waits for another run's lock before its caller is told.
constexpr int32_t rsc_lock_patience_ms = 1000;
// Told once, with the file's name as the caller gave it, when acquire has
// waited rsc_lock_patience_ms for another run's lock and goes on waiting;
// it prints or logs (acquire never does). A notice that needs state
// captures it.
using RSC_LOCK_WAITING_TYPE = std::function<void(const char* file_name)>;

class RSC_LOCK_TYPE {
 public:
  RSC_LOCK_TYPE() = default;
  ~RSC_LOCK_TYPE();
  RSC_LOCK_TYPE(const RSC_LOCK_TYPE&) = delete;
  RSC_LOCK_TYPE& operator=(const RSC_LOCK_TYPE&) = delete;
  // Opens the file (logged as the checked open logs it) and waits for the
  // lock; when the file was replaced while waiting, opens and locks the new
  // one. stream() is open unless the result is RSC_NOT_OPENED. Once an
  // exclusive lock is had, a previous backup that a stopped commit left
  // aside is put back first (rsc_recover_backup).
  RSC_LOCK_RESULT_TYPE acquire(const char* file_name, bool exclusive,
                               const RSC_LOCK_WAITING_TYPE& waiting = nullptr);
  void release();
  PSTREAM_TYPE* stream() const { return locked_stream; }
  // For a caller that must not wait long (the editor's Save answers a
  // person): once another run has held the lock this long, acquire gives up
  // with RSC_NOT_OPENED, nothing open, and gave_up() is true until the next
  // acquire. Negative (the default): wait as long as it takes.
  void set_wait_limit_ms(int32_t limit_ms) { wait_limit_ms = limit_ms; }
  bool gave_up() const { return gave_up_waiting; }

 private:
  PSTREAM_TYPE* locked_stream = nullptr;
  int32_t wait_limit_ms = -1;
  bool gave_up_waiting = false;
};

#endif
