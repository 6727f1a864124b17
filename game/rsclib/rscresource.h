#ifndef GAME_RSCLIB_RSCRESOURCE_H
#define GAME_RSCLIB_RSCRESOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscbuild.h"
#include "game/COMMON/rscindexio.h"
#include "game/COMMON/rsclock.h"
#include "game/rsclib/rscfault.h"
#include "platform/pstream.h"

// The resource file as the companion's commands use it: opened under its
// lock with its index read, its texts read from one stream, and a change
// list committed in one rebuild. Every call that can fail returns false (or
// null) with the fault, naming the file, in its last argument; none prints.

// The index under the file's lock, and a stream on its texts: the lock's
// own, the run's one open of the file.
struct RESOURCE_TYPE {
  std::unique_ptr<RSC_TYPE> rsc = std::make_unique<RSC_TYPE>();
  RSC_LOCK_TYPE lock;
  PSTREAM_TYPE* stream = nullptr;
  int32_t file_size = 0;

  RESOURCE_TYPE() = default;
  RESOURCE_TYPE(const RESOURCE_TYPE&) = delete;
  RESOURCE_TYPE& operator=(const RESOURCE_TYPE&) = delete;

  // Locks (exclusive for a run that will rebuild), reads the index and
  // checks that every text can be read and that there is an end marker. A
  // run that will rebuild is refused when the file's backup would be the
  // file itself. waiting is told when the lock is long in coming.
  bool open(const std::string& file_name, bool exclusive, RSC_FAULT_TYPE& fault,
            const RSC_LOCK_WAITING_TYPE& waiting = nullptr);

  std::vector<int16_t> text_indexes() const;

  // The bytes of the text at position, read whole.
  bool read_text(int32_t position, std::string& bytes,
                 const std::string& file_name, RSC_FAULT_TYPE& fault);
  // The same without moving the file's position, so that several threads
  // may read texts at once; false when the text cannot be read, for which
  // read_text gives the fault.
  bool read_text_at(int32_t position, std::string& bytes) const;
  // The texts at positions first to last - 1 in one read, as
  // read_texts_bytes_at (rsctextread.h) gives them; false when they are to
  // be read one by one.
  bool read_texts_at(int32_t first, int32_t last, std::string& block) const;

  // Applies the changes in one rebuild with a backup (rsc_backup_name), the
  // lock still held. The texts are copied from the stream the index was
  // read from. When the backup cannot be made, question decides; a decline
  // is the fault FAULT_NO_BACKUP, any other failure FAULT_REBUILD.
  // after_commit: RSC_REBUILD_OPTIONS_TYPE's.
  bool rebuild(const std::string& file_name,
               std::vector<RSC_CHANGE_TYPE>& changes,
               const RSC_BACKUP_QUESTION_TYPE& question, RSC_FAULT_TYPE& fault,
               const std::function<void()>& after_commit = nullptr);
};

// Opens the resource file under a shared lock and reads its index as it
// stands, however damaged; the lock's stream (it stays the lock's), or null
// with the fault. waiting is told when the lock is long in coming.
PSTREAM_TYPE* open_raw_index(const std::string& file_name, RSC_LOCK_TYPE& lock,
                             RSC_RAW_INDEX_TYPE& index, RSC_FAULT_TYPE& fault,
                             const RSC_LOCK_WAITING_TYPE& waiting = nullptr);

// ---- Other files a run names --------------------------------------------

// name inside dir, joined with the separator dir already uses.
std::string join_path(const std::string& dir, const std::string& name);

// A whole file in binary, named by the user (a link is followed); false
// with the fault: it is not a regular file, cannot be read, or is larger
// than any text file of an export.
bool read_whole_file(const std::string& name, std::string& bytes,
                     RSC_FAULT_TYPE& fault);

// The same for a file the program names inside dir: a symbolic link is
// refused, so that nothing outside the directory is read.
bool read_directory_file(const std::string& dir, const std::string& name,
                         std::string& bytes, RSC_FAULT_TYPE& fault);

// Writes text in text mode (up to a NUL, as the one-text tool's extract
// does), or without text_mode as it is, as the file name inside dir, a side
// file of the commit (RSC_SIDE_FILE_TYPE, not synced): created exclusively
// under a second name and renamed over whatever had the name, a link
// included, so that a write never goes through a link planted there and a
// failed one leaves what was there. With in_place, for a name known to be
// free, the file is created under the name itself (write_in_place). False
// with the fault.
bool write_directory_file(const std::string& dir, const std::string& name,
                          const std::string& text, bool text_mode,
                          RSC_FAULT_TYPE& fault, bool in_place = false);

// Whether the DOS path names a directory (also through a link).
bool is_directory(const std::string& dos_name);

// Whether anything has the DOS path's name: a file, a directory, a link
// (even a broken one), a device.
bool path_exists(const std::string& dos_name);

#endif
