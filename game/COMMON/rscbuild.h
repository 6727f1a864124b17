#ifndef GAME_COMMON_RSCBUILD_H
#define GAME_COMMON_RSCBUILD_H

#include <cstdint>
#include <functional>

#include "COMMON/gentypes.h"
#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rsccommit.h"
#include "platform/pstream.h"

// The one rebuild of the text resource file: a single pass from the index in
// memory and a list of changes to a complete new file, then the commit of
// game/COMMON/rsccommit.h, which backs the old file up and puts the new one
// in its place whole. Every writer of the file (the tool's add and delete,
// the companion's imports and saves) goes through rsc_rebuild.

// The changes (RSC_CHANGE_TYPE) and the rules by which they apply are
// rsc_apply_changes in game/COMMON/rscformat.h; the rebuild writes what that
// function returns.

struct RSC_REBUILD_OPTIONS_TYPE {
  // Keep the old file under its ".bak" name (rsc_backup_name).
  bool backup = true;
  // Leave the rebuilt file's index in the RSC_TYPE afterwards.
  bool update_index = true;
  // Asked when the backup cannot be made: true commits without it. Each
  // writer asks in its own words; null declines (MERN_NOT_OPEN).
  RSC_BACKUP_QUESTION_TYPE backup_question = nullptr;
  // The resource file, already open for reading (and locked) for this run,
  // so that the texts are copied from the very file whose index was read;
  // it stays the caller's. Null opens file_name for the rebuild alone.
  PSTREAM_TYPE* source = nullptr;
  // Set, when not null, to the host's error number of a failed last rename
  // of the commit (RSC_COMMIT_TYPE::host_error), else to 0.
  int* commit_error = nullptr;
  // Called once the new file is in place, while the commit removes the
  // previous backup (RSC_COMMIT_TYPE::finish's alongside): it must not call
  // the file interface.
  std::function<void()> after_commit = nullptr;
};

// Rebuilds file_name with the changes through the work file "text.ttt" in
// the current directory and commits it. 1, or 0 with mern_err_code set and the
// resource file unchanged:
//   MERN_NOT_OPEN          a file cannot be opened or created, the user
//                          declined after a failed backup, or the new file
//                          could not be put in place;
//   MERN_READ_PAST_END     the index is damaged (offsets that decrease, texts
//                          inside the index or past the end of the file) or
//                          a text cannot be read whole;
//   MERN_WRITE_FAILED      writing, flushing or syncing the new file failed;
//   MERN_BAD_POSITION      a removal names no entry, or an insertion meets
//                          fewer than 2 entries;
//   MERN_TOO_MANY_RECORDS  the new index would hold more than 1998 entries;
//   MERN_INPUT_TOO_BIG     a record is longer than 65,535 bytes or the file
//                          would pass 2 GiB.
// "text.ttt" never remains after a call.
boolean rsc_rebuild(RSC_TYPE& rsc, const char* file_name,
                    const RSC_CHANGE_TYPE* changes, int16_t change_count,
                    const RSC_REBUILD_OPTIONS_TYPE& options);

#endif
