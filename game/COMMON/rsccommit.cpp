#include "game/COMMON/rsccommit.h"

#include "COMMON/fileutil.h"
#include "COMMON/genmem.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rscformat.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/psystem.h"
#include "platform/pwork.h"

namespace {

// Rounds of looking at the work file's name before giving up: each round
// either takes it or waits for, or clears, what was there, so only a name
// that other runs take and drop without end runs out of rounds.
constexpr int work_file_rounds = 1000;
// The new file beside the target before it replaces it, and a new backup
// before it replaces the old one: names of the target's own, so two runs on
// one target (which its lock keeps apart) are the only ones to use them.
constexpr const char* staged_suffix = ".new";
// The previous backup while a commit may still fail; a leftover of this
// name is removed by the next commit.
constexpr const char* kept_suffix = ".old";

// A failed directory sync leaves the rename done but perhaps not yet on the
// disk; nothing can be undone, so it is only logged.
void sync_dir_logged(const std::string& host_path) {
  std::string dir = host_dir_of(host_path);
  if (pfile_ops()->sync_dir(dir.c_str()) != 0) {
    write_log_entry("     Failed to sync directory %s", dir.c_str());
  }
}

// A name of the commit's own beside the target that already exists is a
// leftover (or a link planted there): it is removed, never written through.
void remove_leftover(const std::string& host_path) {
  PATH_KIND_TYPE kind = pfile_ops()->kind(host_path.c_str());
  if (kind != PATH_MISSING && kind != PATH_DIRECTORY) {
    pfile_ops()->remove(host_path.c_str());
  }
}

// Copies the whole of source to out, inside the host's kernel where it can;
// false on any fault. The copy is synced next, so it is written behind.
bool copy_whole(PSTREAM_TYPE* source, PSTREAM_TYPE* out) {
  pstream_write_behind(out);
  int64_t size = pstream_size(source);
  return size >= 0 && pstream_copy_range(out, source, 0, size) == size;
}

// A file created exclusively (mode holds "x") as the checked open would
// make it, logged under logged_mode, so that nothing that appeared under the
// name since is written through. With clear_leftover a leftover in the way
// (or a link planted there) is removed and the creation tried once more.
PSTREAM_TYPE* create_logged(const char* dos_name, const char* logged_mode,
                            const char* mode, bool clear_leftover) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", dos_name,
                  logged_mode);
  PSTREAM_TYPE* stream = pstream_open(dos_name, mode);
  if (stream == nullptr && clear_leftover) {
    std::string host = map_dos_path(dos_name);
    if (pfile_ops()->kind(host.c_str()) != PATH_MISSING) {
      remove_leftover(host);
      stream = pstream_open(dos_name, mode);
    }
  }
  if (stream == nullptr) {
    write_log_entry("     Failed to open file %s, Mem = %lld (%d)", dos_name,
                    static_cast<long long>(get_coreleft()), get_heapcheck());
  }
  return stream;
}

// "text.ttt", logged under the mode the log has always shown.
PSTREAM_TYPE* create_work_file() {
  return create_logged(rsc_work_file_name, "wb", "wbx", false);
}

// A host path with its "." and empty components left out, so that two
// spellings of one name compare equal.
std::string plain_path(const std::string& host_path) {
  std::string result;
  size_t start = 0;
  while (start <= host_path.size()) {
    size_t end = host_path.find('/', start);
    if (end == std::string::npos) end = host_path.size();
    std::string part = host_path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      result += (result.empty() && host_path[0] != '/') ? "" : "/";
      result += part;
    }
    start = end + 1;
  }
  return result;
}

// True when the backup's own name is the name the new version is put under
// (the resource file's name is a link to it): a backup there would be
// replaced by the new version at once, so it is one that cannot be made.
// A second name of the same file is no such case: the backup then replaces
// that name and keeps the old version.
bool backup_is_the_target(const std::string& host_backup,
                          const std::string& host_target) {
  return plain_path(host_backup) == plain_path(host_target);
}

}  // namespace

RSC_COMMIT_TYPE::~RSC_COMMIT_TYPE() {
  abandon();
}

void RSC_COMMIT_TYPE::remove_file(std::string& host_path) {
  if (!host_path.empty()) pfile_ops()->remove(host_path.c_str());
  host_path.clear();
}

void RSC_COMMIT_TYPE::abandon() {
  // The name goes before the lock, so no other run can take a file that is
  // still on its way out.
  remove_file(host_work);
  remove_file(host_staged);
  host_previous_backup.clear();
  if (work_file != nullptr) pstream_close(work_file);
  work_file = nullptr;
  psys_remove_on_signal(nullptr);
}

boolean RSC_COMMIT_TYPE::begin(PSTREAM_TYPE* target) {
  abandon();
  target_file = target;
  host_target = host_final_path(pstream_host_path(target));
  target_mode = pfile_ops()->get_mode(host_target.c_str());
  owner_known = pfile_ops()->get_owner(host_target.c_str(), target_owner,
                                       target_group) == 0;
  if (!take_work_file()) {
    mern_err_code = MERN_NOT_OPEN;
    return FALSE;
  }
  return TRUE;
}

// The work file is created exclusively and then locked; a run that finds
// one locks it first, so it waits while a live run holds it and removes it
// only once it is a leftover. Each side checks, once it holds the lock, that
// the file is still the one under the name: a file removed or renamed in
// between is no longer anyone's to take.
bool RSC_COMMIT_TYPE::take_work_file() {
  std::string host_name = map_dos_path(rsc_work_file_name);
  for (int round = 0; round < work_file_rounds; ++round) {
    PATH_KIND_TYPE kind = pfile_ops()->kind(host_name.c_str());
    if (kind == PATH_DIRECTORY) break;
    if (kind == PATH_LINK || kind == PATH_OTHER) {
      // No run makes a link or a device under this name: planted, removed.
      pfile_ops()->remove(host_name.c_str());
      continue;
    }
    if (kind == PATH_FILE) {
      PSTREAM_TYPE* found = pstream_open(rsc_work_file_name, "rb");
      if (found == nullptr) continue;  // gone again, or no longer a file
      // A file system without locks cannot tell a live run's file from a
      // leftover; the name is then taken as the rebuild always took it.
      pstream_lock(found, true);
      if (pstream_is_named_file(found) == 1) {
        pfile_ops()->remove(pstream_host_path(found));
      }
      pstream_close(found);
      continue;
    }
    work_file = create_work_file();
    if (work_file == nullptr) {
      if (pfile_ops()->kind(host_name.c_str()) != PATH_MISSING) continue;
      return false;
    }
    pstream_lock(work_file, true);
    if (pstream_is_named_file(work_file) == 1) {
      host_work = pstream_host_path(work_file);
      psys_remove_on_signal(host_work.c_str());
      // Without the larger buffer the rebuild is slower, no less sound.
      pstream_set_buffer(work_file, rsc_work_buffer_bytes);
      pstream_write_behind(work_file);
      return true;
    }
    pstream_close(work_file);  // taken for a leftover before it was locked
    work_file = nullptr;
  }
  return false;
}

// Moves the finished work file beside the target, under the staged name.
bool RSC_COMMIT_TYPE::stage_beside_target(int16_t& code) {
  std::string staged = host_target + staged_suffix;
  remove_leftover(staged);
  // The name the stop signals remove and the file under it change together:
  // a stop meanwhile waits for the rename, and then removes the work file
  // under whichever name it has, never another run's new file.
  PSYS_STOP_DEFERRAL_TYPE deferral;
  psys_remove_on_signal(staged.c_str());
  if (pfile_ops()->rename(host_work.c_str(), staged.c_str()) == 0) {
    host_staged = staged;
    host_work.clear();
    deferral.release();
    if (pstream_close(work_file) != 0) {
      work_file = nullptr;
      code = MERN_WRITE_FAILED;
      return false;
    }
    work_file = nullptr;
    return true;
  }
  // Another file system: a copy beside the target, made whole and durable
  // before anything beside the target changes.
  psys_remove_on_signal(host_work.c_str());
  deferral.release();
  PSTREAM_TYPE* source = pstream_open(host_work.c_str(), "rb");
  PSTREAM_TYPE* out =
      source == nullptr ? nullptr : pstream_open(staged.c_str(), "wbx");
  if (out == nullptr) {
    if (source != nullptr) pstream_close(source);
    code = MERN_NOT_OPEN;
    return false;
  }
  host_staged = staged;
  bool ok = copy_whole(source, out) && pstream_sync(out) == 0;
  pstream_close(source);
  if (ok && owner_known) pstream_set_owner(out, target_owner, target_group);
  if (ok && target_mode >= 0) ok = pstream_set_mode(out, target_mode) == 0;
  if (pstream_close(out) != 0) ok = false;
  if (!ok) {
    code = MERN_WRITE_FAILED;
    return false;
  }
  remove_file(host_work);
  pstream_close(work_file);
  work_file = nullptr;
  psys_remove_on_signal(host_staged.c_str());
  return true;
}

// The old file itself becomes the backup: a second name for it, moved over
// the backup's name, costs no copy, and once the new file replaces the old
// name the backup is the old file alone. Only when the name still leads to
// the file this run read, and after its bytes are on the disk.
bool RSC_COMMIT_TYPE::link_as_backup(const std::string& host_backup,
                                     const std::string& host_new_backup) {
  if (pstream_is_named_file(target_file) != 1 ||
      pstream_sync(target_file) != 0) {
    return false;
  }
  remove_leftover(host_new_backup);
  if (pfile_ops()->link(host_target.c_str(), host_new_backup.c_str()) != 0) {
    return false;
  }
  if (pfile_ops()->rename(host_new_backup.c_str(), host_backup.c_str()) != 0) {
    pfile_ops()->remove(host_new_backup.c_str());
    return false;
  }
  // A rename onto a second name of the same file changes nothing and
  // leaves both names (the backup was already a name of the old file, as a
  // run stopped between the backup and the commit leaves it).
  remove_leftover(host_new_backup);
  sync_dir_logged(host_backup);
  return true;
}

// The previous backup under a second name until the commit is done, so that
// a failure of the last step can put it back. Where the file system has no
// second names the previous backup goes with the backup's replacement.
void RSC_COMMIT_TYPE::keep_previous_backup(const std::string& host_backup) {
  if (pfile_ops()->kind(host_backup.c_str()) != PATH_FILE) return;
  std::string kept = host_backup + kept_suffix;
  remove_leftover(kept);
  if (pfile_ops()->link(host_backup.c_str(), kept.c_str()) == 0) {
    host_previous_backup = kept;
    host_backup_name = host_backup;
  }
}

// A copy of the old file under a fresh name beside the backup, moved over
// it in one step, so that the backup is always whole.
bool RSC_COMMIT_TYPE::make_backup(const char* file_name) {
  write_log_entry("%s", rsc_backup_command(file_name).c_str());
  std::string host_backup = map_dos_path(rsc_backup_name(file_name).c_str());
  if (backup_is_the_target(host_backup, host_target)) {
    write_log_entry("     The backup's name leads to the file itself");
    return false;
  }
  host_backup_name = host_backup;
  backup_was_new = pfile_ops()->kind(host_backup.c_str()) == PATH_MISSING;
  std::string host_new_backup = host_backup + staged_suffix;
  keep_previous_backup(host_backup);
  if (link_as_backup(host_backup, host_new_backup)) {
    backup_made = true;
    return true;
  }
  remove_leftover(host_new_backup);
  PSTREAM_TYPE* out = pstream_open(host_new_backup.c_str(), "wbx");
  if (out == nullptr) {
    remove_file(host_previous_backup);
    return false;
  }
  bool ok = copy_whole(target_file, out) && pstream_sync(out) == 0;
  if (ok && owner_known) pstream_set_owner(out, target_owner, target_group);
  if (ok && target_mode >= 0) ok = pstream_set_mode(out, target_mode) == 0;
  if (pstream_close(out) != 0) ok = false;
  ok = ok &&
       pfile_ops()->rename(host_new_backup.c_str(), host_backup.c_str()) == 0;
  if (!ok) {
    pfile_ops()->remove(host_new_backup.c_str());
    remove_file(host_previous_backup);
    return false;
  }
  backup_made = true;
  sync_dir_logged(host_backup);
  return true;
}

void RSC_COMMIT_TYPE::drop_previous_backup(
    const std::function<void()>& alongside) {
  if (alongside == nullptr || host_previous_backup.empty()) {
    remove_file(host_previous_backup);
    if (alongside != nullptr) alongside();
    return;
  }
  // Every job runs whatever the other does; what alongside makes of a
  // failure of its own is the caller's.
  static_cast<void>(pwork_run(2, [&](size_t job) {
    if (job == 0) {
      remove_file(host_previous_backup);
    } else {
      alongside();
    }
    return true;
  }));
}

boolean RSC_COMMIT_TYPE::finish(const char* file_name, bool backup,
                                RSC_BACKUP_QUESTION_TYPE question,
                                const std::function<void()>& alongside) {
  // Every byte of the new file reaches the disk before it may replace the
  // old one; a full disk shows in the write, the flush, the sync or here.
  bool written = work_file != nullptr && pstream_error(work_file) == 0 &&
                 pstream_sync(work_file) == 0;
  // Only a privileged process may give a file away; without that privilege
  // the new file stays the process's own, as any file it makes. The owner
  // goes first: giving a file away clears its set-user and set-group bits,
  // which the mode then puts back.
  if (written && owner_known) {
    pstream_set_owner(work_file, target_owner, target_group);
  }
  if (written && target_mode >= 0) {
    written = pstream_set_mode(work_file, target_mode) == 0;
  }
  backup_made = false;
  last_rename_error = 0;
  int16_t code = MERN_WRITE_FAILED;
  if (!written || !stage_beside_target(code)) {
    abandon();
    mern_err_code = code;
    return FALSE;
  }
  // From the backup to the last rename the names beside the target change
  // in steps that only together leave the old version or the new one, with
  // the previous backup: a stop signal waits for their end. Only the
  // question, which may wait long, is asked with signals in force, when
  // nothing beside the target has changed.
  PSYS_STOP_DEFERRAL_TYPE deferral;
  if (backup && !make_backup(file_name)) {
    deferral.release();
    if (question == nullptr || !question(file_name)) {
      abandon();
      mern_err_code = MERN_NOT_OPEN;
      return FALSE;
    }
    deferral.hold();
  }
  if (pfile_ops()->rename(host_staged.c_str(), host_target.c_str()) != 0) {
    last_rename_error = pfile_ops()->last_error();
    write_log_entry("     Failed to rename %s to %s (%s)", host_staged.c_str(),
                    host_target.c_str(),
                    psys_error_text(static_cast<int16_t>(last_rename_error)));
    // The backup was replaced for a commit that did not happen: the kept
    // previous one goes back under its name, and one made where there was
    // none goes. Should even that fail, the previous one stays under the
    // kept name rather than be lost.
    if (!host_previous_backup.empty() &&
        pfile_ops()->rename(host_previous_backup.c_str(),
                            host_backup_name.c_str()) == 0) {
      sync_dir_logged(host_backup_name);
    } else if (backup_made && backup_was_new) {
      pfile_ops()->remove(host_backup_name.c_str());
      sync_dir_logged(host_backup_name);
    }
    host_previous_backup.clear();
    abandon();
    mern_err_code = MERN_NOT_OPEN;
    return FALSE;
  }
  host_staged.clear();
  psys_remove_on_signal(nullptr);
  sync_dir_logged(host_target);
  drop_previous_backup(alongside);
  mern_err_code = MERN_OK;
  return TRUE;
}

bool rsc_recover_backup(const char* file_name, PSTREAM_TYPE* target) {
  std::string host_backup = map_dos_path(rsc_backup_name(file_name).c_str());
  std::string host_kept = host_backup + kept_suffix;
  std::string host_target = host_final_path(pstream_host_path(target));
  // A backup's name that is the target's own name is no second name of it:
  // the kept file there would replace the resource file.
  if (backup_is_the_target(host_backup, host_target)) return false;
  PFILE_STATUS_TYPE backup{};
  PFILE_STATUS_TYPE kept{};
  PFILE_STATUS_TYPE resource{};
  if (pfile_ops()->status(host_backup.c_str(), false, backup) != 0 ||
      backup.kind != PATH_FILE ||
      pfile_ops()->status(host_kept.c_str(), false, kept) != 0 ||
      kept.kind != PATH_FILE ||
      pfile_ops()->status(host_target.c_str(), true, resource) != 0 ||
      backup.device != resource.device || backup.inode != resource.inode ||
      pstream_is_named_file(target) != 1) {
    return false;
  }
  std::string kept_name = rsc_backup_name(file_name) + kept_suffix;
  if (pfile_ops()->rename(host_kept.c_str(), host_backup.c_str()) != 0) {
    write_log_entry("     Failed to put back the previous backup %s",
                    kept_name.c_str());
    return false;
  }
  sync_dir_logged(host_backup);
  write_log_entry(
      "     Put back the previous backup that a stopped run left "
      "as %s",
      kept_name.c_str());
  return true;
}

RSC_SIDE_FILE_TYPE::RSC_SIDE_FILE_TYPE(const std::string& file_name,
                                       bool durable_file, bool text_file)
    : name(file_name),
      temp(file_name + staged_suffix),
      durable(durable_file),
      text_mode(text_file) {}

RSC_SIDE_FILE_TYPE::~RSC_SIDE_FILE_TYPE() {
  abandon();
}

int16_t RSC_SIDE_FILE_TYPE::open() {
  abandon();
  const char* mode = text_mode ? "wtx" : "wbx";
  placed = false;
  if (in_place) {
    // Exclusively: a name taken meanwhile, by a file or a link, is never
    // written through; it goes the usual way instead.
    stream = create_logged(name.c_str(), mode, mode, false);
    placed = stream != nullptr;
  }
  // Created first and cleared only when in the way: a name that is missing
  // costs the host a look through its directory, once.
  if (!placed) stream = create_logged(temp.c_str(), mode, mode, true);
  written = stream != nullptr;
  if (!written) return MERN_NOT_OPEN;
  host_temp = pstream_host_path(stream);
  return MERN_OK;
}

void RSC_SIDE_FILE_TYPE::write(std::string_view bytes) {
  auto size = static_cast<int32_t>(bytes.size());
  if (written && (stream == nullptr ||
                  pstream_write(bytes.data(), size, stream) != size)) {
    written = false;
  }
}

int16_t RSC_SIDE_FILE_TYPE::commit() {
  if (stream == nullptr) return MERN_WRITE_FAILED;
  // As the work file: on the disk before it takes the name, or a power cut
  // could leave the name on blocks never written.
  bool ok =
      written && (durable ? pstream_sync(stream) : pstream_flush(stream)) == 0;
  ok = pstream_close(stream) == 0 && ok;
  stream = nullptr;
  std::string host_name = placed ? host_temp : map_dos_path(name.c_str());
  if (ok && !placed &&
      pfile_ops()->rename(host_temp.c_str(), host_name.c_str()) != 0) {
    ok = false;
  }
  if (!ok) {
    pfile_ops()->remove(host_temp.c_str());
    return MERN_WRITE_FAILED;
  }
  if (durable) sync_dir_logged(host_name);
  return MERN_OK;
}

void RSC_SIDE_FILE_TYPE::abandon() {
  if (stream == nullptr) return;
  pstream_close(stream);
  stream = nullptr;
  pfile_ops()->remove(host_temp.c_str());
}

int16_t rsc_write_side_file(const std::string& file_name,
                            std::string_view bytes, bool durable,
                            bool text_mode, bool in_place) {
  RSC_SIDE_FILE_TYPE file(file_name, durable, text_mode);
  if (in_place) file.write_in_place();
  int16_t code = file.open();
  if (code != MERN_OK) return code;
  file.write(bytes);
  return file.commit();
}

void rsc_remove_staged_leftover(PSTREAM_TYPE* target) {
  remove_leftover(host_final_path(pstream_host_path(target)) + staged_suffix);
}
