#ifndef TESTSUPPORT_TESTSUPPORT_H
#define TESTSUPPORT_TESTSUPPORT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pfile.h"
#include "testsupport/filebytes.h"

// An in-memory disk behind the platform's file calls. Paths are host paths;
// the calls of the interface take a relative one from the disk's current
// directory (the root at first, moved by change_dir), while the setting-up
// and checking calls below take every path from the root
// ("arena2/text.rsc"; "." is the root).
//
// Faults: fail_nth(kind, n) makes the n-th call of that kind fail (a write
// or a copy fails short: it takes nothing). Power cut: power_cut_after(n)
// lets n changing calls (write, copy_range, sync, rename, link, remove,
// create, make_dir, set_mode, set_owner, sync_dir) through and then drops
// every later one; crash() then rolls the disk back to what a real disk would
// hold after the cut: file contents as last synced, directory entries as last
// synced with sync_dir.
class FAKE_DISK_TYPE final : public PFILE_OPS_TYPE {
 public:
  enum FAULT_KIND_TYPE {
    OPEN = 0,
    READ,
    WRITE,
    FLUSH,
    SYNC,
    CLOSE,
    RENAME,
    COPY,
    START_SYNC,
    FAULT_KIND_COUNT
  };

  FAKE_DISK_TYPE() = default;
  // A disk holding one file, already on the platter.
  FAKE_DISK_TYPE(const std::string& path, const std::string& bytes);

  // Puts a file (its directories made as needed) durably on the disk.
  void put_file(const std::string& path, const std::string& bytes,
                int32_t mode = 0644);
  void put_dir(const std::string& path);
  // A symbolic link; a relative target starts from the link's directory.
  void put_link(const std::string& path, const std::string& target);
  // A FIFO or a device: listed, but every open of it is refused.
  void put_special(const std::string& path);
  bool exists(const std::string& path) const;
  // The file's current bytes; empty when it does not exist.
  std::string bytes(const std::string& path) const;
  int32_t mode_of(const std::string& path) const;
  // Owner and group, 0 and 0 unless set; -1 for a missing file.
  int64_t owner_of(const std::string& path) const;
  int64_t group_of(const std::string& path) const;
  // As for a process without the privilege: every set_owner fails (EPERM).
  void refuse_owner_changes() { owner_changes_refused = true; }
  std::vector<std::string> names() const;

  void fail_nth(FAULT_KIND_TYPE kind, int n, int error = 5 /* EIO */);
  bool fault_fired() const { return fired; }
  int calls(FAULT_KIND_TYPE kind) const { return call_count[kind]; }
  // Where each write call ended in its file, in the order of the calls; a
  // test of how a stream cuts what it hands over.
  const std::vector<int64_t>& write_ends() const { return written_ends; }

  // A file system without second names for a file: every link fails.
  void refuse_links() { links_refused = true; }
  // A file system without locks: every lock fails.
  void refuse_locks() { locks_refused = true; }
  // As if another process held every file's lock for the next `tries`
  // calls of try_lock.
  void busy_locks(int tries) { busy_lock_tries = tries; }

  void power_cut_after(int changes);
  bool power_was_cut() const { return power_cut; }
  int changes_made() const { return change_count; }
  void crash();
  // Handles still open; a test checks that every operation closes its files.
  int open_handles() const { return static_cast<int>(handles.size()); }

  int32_t open(const char* path, int16_t flags) override;
  int32_t read(int32_t handle, void* data, int32_t size) override;
  // Counted and failed as a read.
  int32_t read_at(int32_t handle, int64_t offset, void* data,
                  int32_t size) override;
  int32_t write(int32_t handle, const void* data, int32_t size) override;
  int32_t seek(int32_t handle, int32_t position) override;
  int64_t size(int32_t handle) override;
  int64_t copy_range(int32_t from, int64_t from_offset, int32_t to,
                     int64_t size) override;
  int16_t flush(int32_t handle) override;
  int16_t sync(int32_t handle) override;
  // Only counted (and failed on its turn): nothing is durable before sync.
  int16_t start_sync(int32_t handle, int64_t offset, int64_t size) override;
  int16_t close(int32_t handle) override;
  int16_t rename(const char* from, const char* to) override;
  int16_t link(const char* from, const char* to) override;
  int16_t remove(const char* path) override;
  int16_t make_dir(const char* path) override;
  int16_t sync_dir(const char* dir) override;
  int16_t list_dir(const char* dir, std::vector<std::string>& names) override;
  int16_t status(const char* path, bool follow,
                 PFILE_STATUS_TYPE& status) override;
  int16_t change_dir(const char* path) override;
  int16_t current_dir(std::string& path) override;
  PATH_KIND_TYPE kind(const char* path) override;
  int32_t get_mode(const char* path) override;
  int16_t set_mode(int32_t handle, int32_t mode) override;
  int16_t get_owner(const char* path, int64_t& owner, int64_t& group) override;
  int16_t set_owner(int32_t handle, int64_t owner, int64_t group) override;
  int16_t lock(int32_t handle, bool exclusive) override;
  // Busy for the first tries set by busy_locks, then as lock.
  int16_t try_lock(int32_t handle, bool exclusive) override;
  int16_t same_file(int32_t handle, const char* path) override;
  int16_t link_target(const char* path, std::string& target) override;
  int last_error() override { return error_number; }
  bool last_open_not_regular() override { return open_not_regular; }

 private:
  struct NODE_TYPE {
    PATH_KIND_TYPE kind = PATH_FILE;
    std::string data;
    std::string synced;
    std::string target;  // of a link
    int32_t mode = 0644;
    int64_t owner = 0;
    int64_t group = 0;
  };
  struct HANDLE_TYPE {
    std::shared_ptr<NODE_TYPE> node;
    int32_t position = 0;
    bool writable = false;
  };
  using ENTRIES_TYPE = std::map<std::string, std::shared_ptr<NODE_TYPE>>;

  static std::string normal(const std::string& path);
  static std::string parent_of(const std::string& path);
  std::string resolve(const char* path) const;
  std::string final_name(const std::string& path, bool* found_end) const;
  bool injected_fault(FAULT_KIND_TYPE kind);
  bool change_allowed();
  int32_t failure(int error);
  std::shared_ptr<NODE_TYPE> follow(const std::string& path) const;

  ENTRIES_TYPE entries;          // the names as the running system sees them
  ENTRIES_TYPE durable_entries;  // the names a crash leaves
  std::map<int32_t, HANDLE_TYPE> handles;
  int32_t next_handle = 3;
  int call_count[FAULT_KIND_COUNT] = {};
  int fail_at[FAULT_KIND_COUNT] = {};
  int fail_error[FAULT_KIND_COUNT] = {};
  std::vector<int64_t> written_ends;
  bool fired = false;
  int change_limit = -1;
  int change_count = 0;
  bool power_cut = false;
  bool links_refused = false;
  bool locks_refused = false;
  int busy_lock_tries = 0;
  bool owner_changes_refused = false;
  std::string current;  // the current directory, from the root
  int error_number = 0;
  bool open_not_regular = false;
};

// Puts a file-call object in place for one scope.
class OPS_SWAP_TYPE {
 public:
  explicit OPS_SWAP_TYPE(PFILE_OPS_TYPE* ops) { set_pfile_ops(ops); }
  ~OPS_SWAP_TYPE() { set_pfile_ops(nullptr); }
  OPS_SWAP_TYPE(const OPS_SWAP_TYPE&) = delete;
  OPS_SWAP_TYPE& operator=(const OPS_SWAP_TYPE&) = delete;
};

// A fresh directory on the real disk that is the current directory for one
// scope; the previous directory comes back and the tree is removed after.
class TEMP_DIR_TYPE {
 public:
  TEMP_DIR_TYPE();
  ~TEMP_DIR_TYPE();
  TEMP_DIR_TYPE(const TEMP_DIR_TYPE&) = delete;
  TEMP_DIR_TYPE& operator=(const TEMP_DIR_TYPE&) = delete;
  const std::string& path() const { return root; }

 private:
  std::string root;
  std::string previous;
};

// Whole-file access on the real disk, for setting up and checking tests.
void write_host_file(const std::string& path, const std::string& bytes);
std::string read_host_file(const std::string& path);
// Makes the directory and its parents on the real disk; false when it
// cannot, or when it was there already.
bool make_host_dir(const std::string& path);

// Whether part occurs in text.
bool contains(const std::string& text, const std::string& part);

// Standard output of the library, captured for one scope.
class OUTPUT_CAPTURE_TYPE {
 public:
  OUTPUT_CAPTURE_TYPE();
  ~OUTPUT_CAPTURE_TYPE();
  OUTPUT_CAPTURE_TYPE(const OUTPUT_CAPTURE_TYPE&) = delete;
  OUTPUT_CAPTURE_TYPE& operator=(const OUTPUT_CAPTURE_TYPE&) = delete;
  const std::string& text() const { return sink; }
  void clear() { sink.clear(); }

 private:
  std::string sink;
};

// What the import must make of a plain text file's bytes, written from the
// file's rules and not from the library: text mode drops CR and ends at
// 0x1A, a NUL ends the text, a line end is 0xFC, a TAB five spaces, and 0xFE
// closes the record. Size limits are the caller's to judge.
std::string reference_encode(const std::string& plain);

#endif
