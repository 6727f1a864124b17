#ifndef GAME_COMMON_RSCCOMMIT_H
#define GAME_COMMON_RSCCOMMIT_H

#include <functional>
#include <string>
#include <string_view>

#include "COMMON/gentypes.h"
#include "platform/pstream.h"

// The one way a new version of a resource file takes the place of the old:
// every writer builds the new file in the work file that begin() hands out
// and lets finish() put it in place. At no moment does the target hold a
// part of either version, and a failure at any step leaves the target and
// its previous backup as they were.
//
// The steps of finish(), in this order:
//   1. the work file is synced and given the target's mode, owner and group
//      (an owner the process may not set is left to the process);
//   2. it is moved beside the target: renamed there, or, from another file
//      system, copied under a fresh name there and synced;
//   3. only then is the backup made: a second name for the old file moved
//      over the backup's name, or, where a file system has no second names,
//      a synced copy moved there; a failed backup asks the caller's question.
//      The previous backup keeps a second name ("X.bak.old") meanwhile;
//   4. the new file is renamed over the target and the directory synced (a
//      sync the file system refuses is logged; the rename has happened), and
//      the previous backup's second name is dropped. Should that rename
//      fail (logged with the host's reason, kept for host_error), the
//      previous backup is put back, and a backup that had none before is
//      removed (where the file system has no second names, a previous
//      backup then holds the target as it still is).
//
// The work file "text.ttt" in the current directory belongs to one run at a
// time: the run holds a lock on it from its creation to the commit, waits
// for another run's, and removes only a work file that no live run holds
// (one a killed run left). While the run owns it, SIGINT, SIGTERM and SIGHUP
// remove it before the program ends.

// The work file's fixed name; users know it from the tool's messages.
constexpr const char* rsc_work_file_name = "text.ttt";
// The work file's stream buffer: a rebuild writes its index and every
// changed text through it (for an import, most of the file), and the host
// writes and syncs a file handed over in pieces this large faster than in
// pieces of one block or one text. Runs of unchanged texts shorter than
// this join it; longer ones move inside the host's kernel.
constexpr int32_t rsc_work_buffer_bytes = 256 * 1024;

// Asked when the backup cannot be made; file_name is the resource file as
// the caller named it. True to commit without a backup. A question that
// needs state captures it.
using RSC_BACKUP_QUESTION_TYPE = std::function<bool(const char* file_name)>;

class RSC_COMMIT_TYPE {
 public:
  RSC_COMMIT_TYPE() = default;
  // A work file not committed is removed.
  ~RSC_COMMIT_TYPE();
  RSC_COMMIT_TYPE(const RSC_COMMIT_TYPE&) = delete;
  RSC_COMMIT_TYPE& operator=(const RSC_COMMIT_TYPE&) = delete;

  // Takes the work file for a new version of the file that target is open
  // on (for reading, from the start of the run; it stays the caller's and
  // must stay open until finish returns). The new file replaces the file the
  // target's name finally leads to, so a linked resource file stays linked.
  // 1, or 0 with mern_err_code MERN_NOT_OPEN (the work file cannot be
  // created).
  boolean begin(PSTREAM_TYPE* target);
  // The new file's stream, positioned at its start; binary.
  PSTREAM_TYPE* work() const { return work_file; }

  // Puts the new file in place as above; file_name is the target's DOS name,
  // for the backup's name and its log line ("copy F F.bak > nul"), and
  // backup asks for step 3. 1, or 0 with mern_err_code set and the target
  // and its backup as they were, the work file removed:
  //   MERN_WRITE_FAILED  the new file or its copy beside the target could
  //                      not be written, synced or closed whole;
  //   MERN_NOT_OPEN      it could not be created beside the target or moved
  //                      in place, or the backup failed and question (null
  //                      counts as no) declined to go on without it.
  // alongside, when set, is called once the new file is in place, while the
  // previous backup is removed (giving a large file's blocks back takes the
  // file system about as long as writing them), on another thread where the
  // host has one: it must not call the file interface.
  boolean finish(const char* file_name, bool backup,
                 RSC_BACKUP_QUESTION_TYPE question,
                 const std::function<void()>& alongside = nullptr);
  // Removes the work file; nothing is committed.
  void abandon();
  // The host's error number of the failed last rename of finish (0 when
  // finish failed for another reason, or did not fail).
  int host_error() const { return last_rename_error; }

 private:
  bool take_work_file();
  bool stage_beside_target(int16_t& code);
  void keep_previous_backup(const std::string& host_backup);
  bool make_backup(const char* file_name);
  bool link_as_backup(const std::string& host_backup,
                      const std::string& host_new_backup);
  void remove_file(std::string& host_path);
  void drop_previous_backup(const std::function<void()>& alongside);

  PSTREAM_TYPE* target_file = nullptr;
  PSTREAM_TYPE* work_file = nullptr;
  std::string host_target;
  std::string host_work;             // the work file while this run owns it
  std::string host_staged;           // the new file beside the target
  std::string host_backup_name;      // the backup, as the host names it
  std::string host_previous_backup;  // the previous backup, kept aside
  bool backup_made = false;          // by this commit, over a name it replaced
  bool backup_was_new = false;       // nothing had the backup's name before
  int last_rename_error = 0;
  int32_t target_mode = -1;
  bool owner_known = false;
  int64_t target_owner = 0;
  int64_t target_group = 0;
};

// Mends what a run stopped between step 3 and step 4 leaves: the target as it
// was, the backup a second name of it, and the previous backup only under
// its kept name, which the next commit would remove. When the backup's name
// holds a regular file that is the target itself and the kept name holds a
// regular file, the kept one is put back under the backup's name. That never
// costs a good backup: a backup that is the target holds no byte the target
// does not, and every finished commit leaves the backup a file apart from
// the target (its last rename puts a new file under the target's name; a
// copied backup is a file of its own). target is the resource file, open and
// held under this run's exclusive lock (so no live commit is between those
// steps), file_name its DOS name. True when the previous backup was put back
// (logged); false, with nothing changed, otherwise.
bool rsc_recover_backup(const char* file_name, PSTREAM_TYPE* target);

// Removes the new file that a commit stopped before its last rename (a
// kill) left beside the target under the staged name. target is the
// resource file, open and held under this run's exclusive lock, so that no
// live commit owns that name.
void rsc_remove_staged_leftover(PSTREAM_TYPE* target);

// A file a run writes beside its work (an export, an import record) by the
// commit's own steps: written whole under the name with ".new" added (a
// leftover of that name removed first, then created exclusively), synced
// when durable, renamed over the name, and the directory synced when
// durable. A failure at any step removes the second name and leaves
// whatever the name held; a link of the name is replaced, never written
// through. The results are mern codes, as the commit's.
class RSC_SIDE_FILE_TYPE {
 public:
  // file_name is a DOS name. Without durable the file is only flushed: a
  // file that a power cut may cost, never tear. text_mode writes it as the
  // host writes text.
  RSC_SIDE_FILE_TYPE(const std::string& file_name, bool durable,
                     bool text_mode = false);
  // A file not committed is abandoned.
  ~RSC_SIDE_FILE_TYPE();
  RSC_SIDE_FILE_TYPE(const RSC_SIDE_FILE_TYPE&) = delete;
  RSC_SIDE_FILE_TYPE& operator=(const RSC_SIDE_FILE_TYPE&) = delete;

  // For a name known to be free (in a directory just made, or found
  // empty): open creates the file under the name itself, exclusively, and
  // commit leaves it there with no second name and no rename; should the
  // name be taken after all, the second name is used as above. A run
  // stopped midway may leave the name part written, so only for files that
  // a later step vouches for (an export's manifest, written last). Call
  // before open.
  void write_in_place() { in_place = true; }
  // MERN_OK, or MERN_NOT_OPEN: the second name cannot be created.
  int16_t open();
  // Appends bytes; a failed write shows in commit.
  void write(std::string_view bytes);
  // Puts the file under its name. MERN_OK, or MERN_WRITE_FAILED with the
  // name as it was and the second name removed.
  int16_t commit();
  // Removes the second name; the name keeps what it held.
  void abandon();
  // The second name, for a message about it.
  const std::string& temp_name() const { return temp; }

 private:
  std::string name;
  std::string temp;
  std::string host_temp;  // as the host named it when it was created
  bool durable;
  bool text_mode;
  PSTREAM_TYPE* stream = nullptr;
  bool written = true;
  bool in_place = false;
  bool placed = false;  // created under its name by write_in_place
};

// A side file written whole in one call; open's or commit's result.
// in_place: see RSC_SIDE_FILE_TYPE::write_in_place.
int16_t rsc_write_side_file(const std::string& file_name,
                            std::string_view bytes, bool durable,
                            bool text_mode = false, bool in_place = false);

#endif
