#ifndef GAME_RSCTOOL_RSCRESOURCE_H
#define GAME_RSCTOOL_RSCRESOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscbuild.h"
#include "game/rsctool/rscindex.h"
#include "platform/pstream.h"

// The resource file as the companion's commands use it: opened under its
// lock with its index read, its texts read from one stream, and a change
// list committed in one rebuild. Every failure is reported (naming the
// file) before the call returns false or null.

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
  ~RESOURCE_TYPE() { close(); }
  // Lets go of the stream; the file stays open and locked until the object
  // goes.
  void close();

  // Locks (exclusive for a run that will rebuild), reads the index and
  // checks that every text can be read and that there is an end marker. A
  // run that will rebuild is refused when the file's backup would be the
  // file itself.
  bool open(const std::string& file_name, bool exclusive);

  std::vector<int16_t> text_indexes() const;

  // The bytes of the text at position, read whole.
  bool read_text(int32_t position, std::string& bytes,
                 const std::string& file_name);
  // The same without moving the file's position and without reporting, so
  // that several threads may read texts at once; false when the text
  // cannot be read, which read_text would report.
  bool read_text_at(int32_t position, std::string& bytes) const;

  // Applies the changes in one rebuild with a backup, the lock still held,
  // and says where the backup is. The texts are copied from the stream the
  // index was read from; the run's log starts here, so that only a run that
  // changes the file writes one. When
  // the backup cannot be made, question decides (null: the y/N question on
  // the console).
  bool rebuild(const std::string& file_name,
               std::vector<RSC_CHANGE_TYPE>& changes,
               RSC_BACKUP_QUESTION_TYPE question = nullptr);
};

// Opens the resource file under a shared lock and reads its index as it
// stands, however damaged; the lock's stream (it stays the lock's), or null.
PSTREAM_TYPE* open_raw_index(const std::string& file_name, RSC_LOCK_TYPE& lock,
                             RSC_RAW_INDEX_TYPE& index);

// Asks once whether to rebuild file_name; only "y" goes on, and the end of
// input declines.
bool confirm_rebuild(const std::string& file_name);

// ---- Other files a run names --------------------------------------------

// name inside dir, joined with the separator dir already uses.
std::string join_path(const std::string& dir, const std::string& name);

// A whole file in binary, named by the user (a link is followed); false
// after reporting why: it is not a regular file, cannot be read, or is
// larger than any text file of an export.
bool read_whole_file(const std::string& name, std::string& bytes);

// The same for a file the program names inside dir: a symbolic link is
// refused, so that nothing outside the directory is read.
bool read_directory_file(const std::string& dir, const std::string& name,
                         std::string& bytes);

// Writes text in text mode (up to a NUL, as the one-text tool's extract
// does), or without text_mode as it is, as a new file name inside dir:
// whatever had that name, a link included, is removed first and the file
// created exclusively, so that a write never goes through a link planted
// there. False after reporting.
bool write_directory_file(const std::string& dir, const std::string& name,
                          const std::string& text, bool text_mode = true);

// Whether the DOS path names a directory (also through a link).
bool is_directory(const std::string& dos_name);

#endif
