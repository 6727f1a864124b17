#include "game/COMMON/rsclock.h"

#include "COMMON/fileutil.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rsccommit.h"

namespace {

// Each round that finds the name moved on to a newer file locks that one;
// the bound only guards against a file replaced without end.
constexpr int max_lock_rounds = 1000;

}  // namespace

RSC_LOCK_TYPE::~RSC_LOCK_TYPE() {
  release();
}

RSC_LOCK_RESULT_TYPE RSC_LOCK_TYPE::acquire(const char* file_name,
                                            bool exclusive) {
  release();
  for (int round = 0; round < max_lock_rounds; ++round) {
    locked_stream = openfile(file_name, "rb", FALSE);
    if (locked_stream == nullptr) {
      mern_log_not_regular(file_name);
      return RSC_NOT_OPENED;
    }
    if (pstream_lock(locked_stream, exclusive) != 0) return RSC_OPEN_UNLOCKED;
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
