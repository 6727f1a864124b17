#ifndef GAME_RSCLIB_RSCEDIT_H
#define GAME_RSCLIB_RSCEDIT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscfind.h"
#include "game/rsclib/rsctext.h"
#include "platform/pstream.h"

// The editor's hold on the resource file: a snapshot of the whole file as
// it was read, the edits pending on it, and a Save that commits them all in
// one rebuild through the same lock, backup and commit as an import. A Save
// refuses when the file on disk is no longer the snapshot: another file
// under its name, or the same file with other contents (compared byte for
// byte with the snapshot). It never overwrites another program's change.
// The index and the texts of a snapshot are read from the one locked open
// of the file, so they are always of one file.
//
// Texts are edited in the lossless form with code page 437 (rsctext.h),
// without the line end that ends a lossless file. Only the first entry with
// a text index can be changed or removed, as the rebuild's changes name an
// entry by its text index; the end marker is never a text.
//
// Sessions that read the same bytes of the file share one snapshot of it
// (load's like), so that a second page costs its edits and not a copy of
// the file; each keeps its own edits, Saves against its own reading, and
// takes a snapshot of its own once it saves or reads other bytes.
//
// Not thread-safe: the server gives each page a session of its own and
// calls it under that page's lock. The const calls only read memory (and
// changed_on_disk the file's status), so several may run at once, also in
// sessions that share a snapshot.

struct RESOURCE_TYPE;

// What an edit does to its text index.
enum EDIT_KIND_TYPE : int16_t {
  EDIT_REPLACE = 0,  // a new text for an entry the file holds
  EDIT_ADD = 1,      // a new entry, two places from the end
  EDIT_REMOVE = 2,
};

struct PENDING_EDIT_TYPE {
  EDIT_KIND_TYPE kind = EDIT_REPLACE;
  int16_t text_index = 0;
  std::string record;  // the new text's bytes (not for a removal)
  // The text the edit was made against, to diff with and to tell whether
  // another program changed it since; empty for an addition.
  std::string base_record;
  // Set by a reload when the file's text is no longer base_record (or the
  // entry came or went): Save refuses until the edit is kept or reverted.
  bool stale = false;
};

// One entry of the snapshot's index.
struct EDIT_ENTRY_TYPE {
  int16_t text_index = 0;
  int32_t offset = 0;
  int32_t size = 0;  // bytes up to the next entry
  bool end_marker = false;
  bool first = true;  // the first entry with this text index
};

// One line of a diff: ' ' kept, '-' removed, '+' added.
struct DIFF_LINE_TYPE {
  char op;
  std::string text;
};

// One reading of the file: its bytes, its index, and the file it was read
// from, held open (never read) to tell whether its name still leads to it.
// Opaque: only a session reads it, and none changes it while another holds
// it too. The last holder frees it.
class EDIT_SNAPSHOT_TYPE {
 public:
  EDIT_SNAPSHOT_TYPE() = default;
  ~EDIT_SNAPSHOT_TYPE();
  EDIT_SNAPSHOT_TYPE(const EDIT_SNAPSHOT_TYPE&) = delete;
  EDIT_SNAPSHOT_TYPE& operator=(const EDIT_SNAPSHOT_TYPE&) = delete;

 private:
  friend class EDIT_SESSION_TYPE;
  std::string bytes;
  std::vector<EDIT_ENTRY_TYPE> index;
  PSTREAM_TYPE* held = nullptr;
};

enum SAVE_RESULT_TYPE : int16_t {
  SAVE_DONE = 0,
  SAVE_NOTHING = 1,   // no edit pending
  SAVE_CONFLICT = 2,  // the file changed on disk since it was read
  SAVE_REFUSED = 3,   // an edit is stale or breaks a limit; nothing written
  SAVE_FAILED = 4,    // the rebuild failed; the file is unchanged
  SAVE_LOCKED = 5,    // another program held the file's lock past the wait
                      // limit; nothing written
};

// What a Save that met another program's lock says.
constexpr const char* save_locked_message =
    "the file is locked by another program; nothing was saved";

class EDIT_SESSION_TYPE {
 public:
  // file_name is the DOS path of the resource file; it is the only file the
  // session reads or writes.
  explicit EDIT_SESSION_TYPE(std::string file_name);
  ~EDIT_SESSION_TYPE();
  EDIT_SESSION_TYPE(const EDIT_SESSION_TYPE&) = delete;
  EDIT_SESSION_TYPE& operator=(const EDIT_SESSION_TYPE&) = delete;

  // Reads the whole file under its shared lock into the snapshot; false with
  // the reason (a missing or damaged file) and the session unchanged. The
  // pending edits stay; an edit whose text changed is marked stale, and a
  // removal of a text that is gone is dropped. When the file is, byte for
  // byte, the snapshot like (or, without one, the session's own) and its
  // name still leads to the file like was read from, the session takes like
  // itself: the file is compared a piece at a time, never held twice.
  bool load(std::string& error,
            std::shared_ptr<EDIT_SNAPSHOT_TYPE> like = nullptr);
  // The session's snapshot, for another session's load to share.
  std::shared_ptr<EDIT_SNAPSHOT_TYPE> snapshot() const { return snap; }

  const std::string& file_name() const { return name; }
  // Counts loads, so that the page can tell a new snapshot.
  int64_t generation() const { return loads; }
  int64_t file_size() const { return static_cast<int64_t>(snap->bytes.size()); }
  // Whether the file's name leads to another file than the snapshot's, or
  // that file's size changed: a look at the file's status only, no read,
  // for telling a person soon that another program changed the file. A
  // change in place that keeps the size is found by the Save alone.
  bool changed_on_disk() const;
  const std::vector<EDIT_ENTRY_TYPE>& entries() const { return snap->index; }
  // The bytes of the text at position (empty for the end marker).
  std::string record_at(size_t position) const;
  // Up to limit bytes from the start of the text at position.
  std::string record_start(size_t position, size_t limit) const;
  // The position of the first entry with the text index that is a text, or
  // -1.
  int32_t text_position(int16_t text_index) const;

  // The text an editor shows for a text index: the pending one, or the
  // file's; false when there is neither.
  bool current_record(int16_t text_index, std::string& record) const;

  // A new text for a text index: a replacement when the file holds it, else
  // an addition. A second edit of the same index takes the place of the
  // first. false with the place of the fault, nothing pending changed: a
  // text that does not parse, a character code page 437 lacks, a text over
  // 65,535 bytes, an index past 1998 entries, the end marker's index.
  bool set_text(int16_t text_index, const std::string& editor_text,
                RSC_FAULT_TYPE& error);
  // New texts as records (the bytes as stored), each as set_text takes its
  // text, all or none: false with the first fault, nothing pending changed.
  bool set_records(std::vector<std::pair<int16_t, std::string>> records,
                   RSC_FAULT_TYPE& error);
  // A removal of the file's text, or the end of a pending addition.
  bool remove_text(int16_t text_index, RSC_FAULT_TYPE& error);
  // Drops the edit of the text index; false when there was none.
  bool revert(int16_t text_index);
  // Keeps a stale edit against the file's text as it is now.
  bool keep(int16_t text_index);

  const std::vector<PENDING_EDIT_TYPE>& pending() const { return edits; }
  const PENDING_EDIT_TYPE* pending_for(int16_t text_index) const;

  // Commits every pending edit in one rebuild; the snapshot is then the new
  // file, made in memory by the rebuild's own rules and checked against the
  // rebuilt index and the file's size (read from disk when they disagree).
  // message says what happened, for the person; on SAVE_REFUSED, refused
  // names the text index and place of each fault. Nothing is written unless
  // the result is SAVE_DONE. A Save whose backup cannot be made changes
  // nothing (SAVE_FAILED): there is no one to ask whether to go on.
  // On SAVE_CONFLICT, refused names each edit whose text the change on disk
  // touched (changed, removed, or added where the edit adds it); none when
  // only other texts changed. before_rebuild, when set, is called once the
  // file is locked and still the snapshot, just before the rebuild (the
  // server starts its run's log there, as a command does).
  SAVE_RESULT_TYPE save(
      std::string& message,
      std::vector<std::pair<int16_t, RSC_FAULT_TYPE>>& refused,
      const std::function<void()>& before_rebuild = nullptr);
  // How long a Save waits for another program's lock before it answers
  // SAVE_LOCKED; negative (the default): as long as it takes.
  void set_save_wait_limit_ms(int32_t limit_ms) { save_wait_ms = limit_ms; }

 private:
  bool check_limits(const std::vector<RSC_CHANGE_TYPE>& changes,
                    RSC_FAULT_TYPE& error) const;
  PENDING_EDIT_TYPE* find_edit(int16_t text_index);
  bool stage_record(const PENDING_EDIT_TYPE* earlier, int16_t text_index,
                    std::string record, PENDING_EDIT_TYPE& edit,
                    RSC_FAULT_TYPE& error) const;
  bool still_the_snapshot(PSTREAM_TYPE* stream) const;
  void adopt(std::string file_bytes, const RSC_TYPE& rsc, PSTREAM_TYPE* stream);
  void adopt(std::shared_ptr<EDIT_SNAPSHOT_TYPE> shared);
  bool make_rebuilt(const RSC_TYPE& rebuilt,
                    const std::vector<RSC_CHANGE_TYPE>& changes,
                    std::string& bytes);
  bool adopt_rebuilt(const RSC_TYPE& rebuilt, std::string bytes);
  void mark_stale_edits();
  void name_touched_edits(
      const RESOURCE_TYPE& resource,
      std::vector<std::pair<int16_t, RSC_FAULT_TYPE>>& touched) const;

  std::string name;
  // Never null: empty until the first load.
  std::shared_ptr<EDIT_SNAPSHOT_TYPE> snap =
      std::make_shared<EDIT_SNAPSHOT_TYPE>();
  std::vector<PENDING_EDIT_TYPE> edits;
  int64_t loads = 0;
  int32_t save_wait_ms = -1;
};

// The editor's form of a record and back: the lossless text with code page
// 437, without the lossless file's last line end.
std::string editor_text(const std::string& record);
bool parse_editor_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error);

// The lines of two texts as a diff: every line of both, in order, the
// common ones once; an empty text has no lines. Texts of very many lines that
// differ throughout are shown as all removed and all added.
std::vector<DIFF_LINE_TYPE> diff_lines(const std::string& before,
                                       const std::string& after);

#endif
