/*
 * Gives tests a disk in memory, a temporary directory on the real one, output capture and a plain
 * reference encoder. The fake disk maps names to shared nodes twice: entries is what calls see
 * now, durable_entries is what a crash leaves, and a node likewise has data and synced bytes. The
 * file calls that change something ask change_allowed first, and many ask injected_fault before
 * that. sync makes bytes durable and sync_dir makes names durable, so a new file needs both to
 * survive crash.
 */
#include "testsupport/testsupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/pconsole.h"

FAKE_DISK_TYPE::FAKE_DISK_TYPE(const std::string& path,
                               const std::string& bytes) {
  put_file(path, bytes);
}

// Works on the text alone and knows nothing of links. The result has no leading slash and the root
// is the empty string: "/a/./b/../c" gives "a/c", and ".." at the root stays there.
std::string FAKE_DISK_TYPE::normal(const std::string& path) {
  std::string result;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    // When no slash is left, end is the path's size, so start passes it and the loop ends.
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t slash = result.find_last_of('/');
      // With one part left there is no slash, so the whole result goes and the root remains.
      result.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    if (!result.empty()) result += "/";
    result += part;
  }
  return result;
}

// "a/b/c" gives "a/b"; a name without a slash lies in the root, written as "".
std::string FAKE_DISK_TYPE::parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

void FAKE_DISK_TYPE::put_dir(const std::string& path) {
  std::string name = normal(path);
  // Ends the recursion at the root or at a name already there, whatever its kind, and so keeps
  // existing nodes.
  if (name.empty() || entries.count(name)) return;
  put_dir(parent_of(name));
  auto node = std::make_shared<NODE_TYPE>();
  node->kind = PATH_DIRECTORY;
  node->mode = 0755;
  entries[name] = node;
  // The put methods set up the disk beforehand: they fill both maps, so the result survives a
  // crash, and they count neither as calls to fail nor as changes.
  durable_entries[name] = node;
}

void FAKE_DISK_TYPE::put_file(const std::string& path, const std::string& bytes,
                              int32_t mode) {
  std::string name = normal(path);
  put_dir(parent_of(name));
  // A new node even when the name exists, so a handle open on the old file keeps the old bytes.
  auto node = std::make_shared<NODE_TYPE>();
  node->data = bytes;
  node->synced = bytes;
  node->mode = mode;
  entries[name] = node;
  durable_entries[name] = node;
}

void FAKE_DISK_TYPE::put_link(const std::string& path,
                              const std::string& target) {
  std::string name = normal(path);
  put_dir(parent_of(name));
  auto node = std::make_shared<NODE_TYPE>();
  node->kind = PATH_LINK;
  // Kept as given and not checked, so a test can make a link to nothing.
  node->target = target;
  entries[name] = node;
  durable_entries[name] = node;
}

// Makes something that is neither file, directory nor link; open refuses it with EINVAL and sets
// open_not_regular.
void FAKE_DISK_TYPE::put_special(const std::string& path) {
  std::string name = normal(path);
  put_dir(parent_of(name));
  auto node = std::make_shared<NODE_TYPE>();
  node->kind = PATH_OTHER;
  entries[name] = node;
  durable_entries[name] = node;
}

// Turns a caller's path into a key of entries. With current at "a/b", "../c" gives "a/c"; a null
// or empty path gives the current directory.
std::string FAKE_DISK_TYPE::resolve(const char* path) const {
  std::string given = path != nullptr ? path : "";
  if (!given.empty() && given[0] == '/') return normal(given);
  return normal(current + "/" + given);
}

// The name that a chain of links ends at; "" for the root, and the chain's
// last name when it ends at nothing or runs too long.
std::string FAKE_DISK_TYPE::final_name(const std::string& path,
                                       bool* found_end) const {
  std::string name = normal(path);
  *found_end = false;
  // Looks at eight names at most, so seven links in a row still reach their end, while links in a
  // circle stop with found_end false.
  for (int depth = 0; depth < 8; ++depth) {
    if (name.empty()) {
      *found_end = true;
      return name;
    }
    auto found = entries.find(name);
    if (found == entries.end()) return name;
    if (found->second->kind != PATH_LINK) {
      *found_end = true;
      return name;
    }
    // As on the host: a relative target starts from the link's directory.
    const std::string& target = found->second->target;
    // A link "a/l" with target "../x" leads to "x". The whole name is looked up at once, so a link
    // among the parent directories is not followed.
    name = target[0] == '/' ? normal(target)
                            : normal(parent_of(name) + "/" + target);
  }
  return name;
}

std::shared_ptr<FAKE_DISK_TYPE::NODE_TYPE> FAKE_DISK_TYPE::follow(
    const std::string& path) const {
  bool found_end = false;
  std::string name = final_name(path, &found_end);
  // The root has no node, so it gives null just like a missing name. Callers that accept the root
  // test for the empty name themselves.
  if (!found_end || name.empty()) return nullptr;
  return entries.find(name)->second;
}

// Asks for the name itself, so a link to nothing exists. Like the other lookups made for tests, it
// starts from the root and not from the current directory.
bool FAKE_DISK_TYPE::exists(const std::string& path) const {
  return entries.count(normal(path)) != 0;
}

std::string FAKE_DISK_TYPE::bytes(const std::string& path) const {
  auto node = follow(path);
  // A missing file and an empty one both give an empty string; exists tells them apart.
  return node ? node->data : std::string();
}

int32_t FAKE_DISK_TYPE::mode_of(const std::string& path) const {
  auto node = follow(path);
  return node ? node->mode : -1;
}

int64_t FAKE_DISK_TYPE::owner_of(const std::string& path) const {
  auto node = follow(path);
  return node ? node->owner : -1;
}

int64_t FAKE_DISK_TYPE::group_of(const std::string& path) const {
  auto node = follow(path);
  return node ? node->group : -1;
}

std::vector<std::string> FAKE_DISK_TYPE::names() const {
  std::vector<std::string> all;
  for (const auto& entry : entries) all.push_back(entry.first);
  return all;
}

// Setting a fault does not reset the count of calls, so those already made are included: with two
// writes counted, n = 3 fails the next one.
void FAKE_DISK_TYPE::fail_nth(FAULT_KIND_TYPE kind, int n, int error) {
  fail_at[kind] = n;
  fail_error[kind] = error;
}

void FAKE_DISK_TYPE::power_cut_after(int changes) {
  // Compared with the count of changes so far, not with those still to come: after two changes, a
  // limit of 3 lets one more through.
  change_limit = changes;
}

// Goes back to the durable names first, then to each node's synced bytes. A file created but never
// covered by sync_dir is gone; one whose name is durable returns with the bytes of its last sync.
// Handles die with the process, and the limit is lifted so that a test can go on to recovery.
void FAKE_DISK_TYPE::crash() {
  entries = durable_entries;
  for (auto& entry : entries) entry.second->data = entry.second->synced;
  handles.clear();
  change_limit = -1;
  power_cut = false;
}

bool FAKE_DISK_TYPE::injected_fault(FAULT_KIND_TYPE kind) {
  // Counted whether or not a fault is set. The comparison is for equality, so a fault strikes one
  // call and later ones go through.
  ++call_count[kind];
  if (fail_at[kind] != call_count[kind]) return false;
  fired = true;
  error_number = fail_error[kind];
  return true;
}

// After the cut nothing reaches the disk; the calls still report success,
// as a dying machine's would, since nobody is left to see the result.
bool FAKE_DISK_TYPE::change_allowed() {
  // A negative limit means no power cut, yet changes are still counted.
  if (change_limit < 0) {
    ++change_count;
    return true;
  }
  // With a limit of 2 the first two changes pass; the third and later ones are dropped, and
  // power_cut records that the cut was reached.
  if (change_count >= change_limit) {
    power_cut = true;
    return false;
  }
  ++change_count;
  return true;
}

int32_t FAKE_DISK_TYPE::failure(int error) {
  error_number = error;
  return -1;
}

int32_t FAKE_DISK_TYPE::open(const char* path, int16_t flags) {
  // Cleared first, so that the flag speaks of this call and not of an earlier one.
  open_not_regular = false;
  if (injected_fault(OPEN)) return -1;
  std::string name = resolve(path);
  // As on the host: no name is no file, and the root is a directory.
  if (name.empty()) {
    open_not_regular = path[0] != '\0';
    return failure(open_not_regular ? EISDIR : ENOENT);
  }
  auto found = entries.find(name);
  bool writing = (flags & OPEN_WRITE) != 0;
  // Looks at the name itself, not at where a link leads: an exclusive open fails even on a link to
  // nothing, as O_EXCL does.
  if (writing && (flags & OPEN_EXCLUSIVE) && found != entries.end()) {
    return failure(EEXIST);
  }
  if ((flags & OPEN_NO_FOLLOW) && found != entries.end() &&
      found->second->kind == PATH_LINK) {
    return failure(ELOOP);
  }
  std::shared_ptr<NODE_TYPE> node = follow(name);
  if (!node && found != entries.end()) return failure(ENOENT);  // dangling
  if (node && node->kind != PATH_FILE) {
    open_not_regular = true;
    return failure(node->kind == PATH_DIRECTORY ? EISDIR : EINVAL);
  }
  if (!node) {
    if (!writing) return failure(ENOENT);
    auto parent = follow(parent_of(name));
    // A file directly in the root has an empty parent, which has no node and needs no check.
    if (!parent_of(name).empty() &&
        (!parent || parent->kind != PATH_DIRECTORY)) {
      return failure(ENOENT);
    }
    node = std::make_shared<NODE_TYPE>();
    // The name enters the live map alone; until sync_dir a crash loses it. After a power cut the
    // node has no name but the handle still works, so the caller notices nothing.
    if (change_allowed()) entries[name] = node;
  } else if (writing && (flags & OPEN_TRUNCATE)) {
    // Only data is emptied: synced keeps the old bytes, which a crash brings back unless sync came
    // in between.
    if (change_allowed()) node->data.clear();
  }
  int32_t handle = next_handle++;
  // The handle shares the node, so the file can still be read or written after its name is removed
  // or replaced.
  handles[handle] = HANDLE_TYPE{node, 0, writing};
  return handle;
}

int32_t FAKE_DISK_TYPE::read(int32_t handle, void* data, int32_t size) {
  if (injected_fault(READ)) return -1;
  auto found = handles.find(handle);
  if (found == handles.end()) return failure(EBADF);
  HANDLE_TYPE& open_file = found->second;
  const std::string& content = open_file.node->data;
  if (open_file.position >= static_cast<int32_t>(content.size())) return 0;
  int32_t available = static_cast<int32_t>(content.size()) - open_file.position;
  // A read near the end is short: asking for 10 with 4 bytes left returns 4, and the next call
  // returns 0.
  int32_t take = size < available ? size : available;
  std::memcpy(data, content.data() + open_file.position,
              static_cast<size_t>(take));
  open_file.position += take;
  return take;
}

int32_t FAKE_DISK_TYPE::read_at(int32_t handle, int64_t offset, void* data,
                                int32_t size) {
  // Threads read at once while nothing else touches the disk; the count of
  // calls and the handles are what they share.
  static std::mutex read_at_lock;
  std::lock_guard<std::mutex> hold(read_at_lock);
  if (injected_fault(READ)) return -1;
  auto found = handles.find(handle);
  if (found == handles.end() || offset < 0) return failure(EBADF);
  const std::string& content = found->second.node->data;
  // The handle's position is neither used nor moved here, unlike in read.
  if (offset >= static_cast<int64_t>(content.size())) return 0;
  int64_t available = static_cast<int64_t>(content.size()) - offset;
  int32_t take = size < available ? size : static_cast<int32_t>(available);
  std::memcpy(data, content.data() + offset, static_cast<size_t>(take));
  return take;
}

int32_t FAKE_DISK_TYPE::write(int32_t handle, const void* data, int32_t size) {
  if (injected_fault(WRITE)) return -1;
  auto found = handles.find(handle);
  if (found == handles.end() || !found->second.writable) {
    return failure(EBADF);
  }
  HANDLE_TYPE& open_file = found->second;
  if (change_allowed()) {
    std::string& content = open_file.node->data;
    size_t end =
        static_cast<size_t>(open_file.position) + static_cast<size_t>(size);
    // Writing past the end fills the gap with zeros: 3 bytes at position 10 of a 4-byte file make
    // it 13 long, with bytes 4 to 9 zero.
    if (content.size() < end) content.resize(end, '\0');
    std::memcpy(content.data() + open_file.position, data,
                static_cast<size_t>(size));
  }
  // Moves on even when the power cut dropped the bytes, because the call still reports success.
  open_file.position += size;
  written_ends.push_back(open_file.position);
  return size;
}

int32_t FAKE_DISK_TYPE::seek(int32_t handle, int32_t position) {
  auto found = handles.find(handle);
  if (found == handles.end() || position < 0) return failure(EINVAL);
  // A position past the end is accepted and leaves the file alone; a later write fills the gap.
  found->second.position = position;
  return position;
}

int64_t FAKE_DISK_TYPE::size(int32_t handle) {
  auto found = handles.find(handle);
  if (found == handles.end()) return failure(EBADF);
  return static_cast<int64_t>(found->second.node->data.size());
}

// Reads from the given offset without moving the source handle, but writes at the target handle's
// position and moves that on.
int64_t FAKE_DISK_TYPE::copy_range(int32_t from, int64_t from_offset,
                                   int32_t to, int64_t size) {
  if (injected_fault(COPY)) return -1;
  auto source = handles.find(from);
  auto target = handles.find(to);
  if (source == handles.end() || target == handles.end() ||
      !target->second.writable) {
    return failure(EBADF);
  }
  if (from_offset < 0 || size < 0) return failure(EINVAL);
  const std::string& content = source->second.node->data;
  int64_t available = static_cast<int64_t>(content.size()) - from_offset;
  // From a 10-byte file, offset 8 and size 5 take 2 bytes; an offset at or past the end takes none
  // and returns 0.
  int64_t take = available <= 0 ? 0 : (size < available ? size : available);
  // Taken before the write: source and target may be the same file.
  std::string moved =
      content.substr(static_cast<size_t>(take > 0 ? from_offset : 0),
                     static_cast<size_t>(take));
  HANDLE_TYPE& open_file = target->second;
  if (take > 0 && change_allowed()) {
    std::string& data = open_file.node->data;
    size_t end = static_cast<size_t>(open_file.position) + moved.size();
    if (data.size() < end) data.resize(end, '\0');
    std::memcpy(data.data() + open_file.position, moved.data(), moved.size());
  }
  open_file.position += static_cast<int32_t>(take);
  return take;
}

// Checks the handle but makes nothing durable; that is left to sync, so a crash after flush alone
// loses the bytes.
int16_t FAKE_DISK_TYPE::flush(int32_t handle) {
  if (injected_fault(FLUSH)) return -1;
  return handles.count(handle) ? 0 : static_cast<int16_t>(failure(EBADF));
}

// Like flush, it leaves synced as it was: starting to write back is no promise that the bytes
// arrived.
int16_t FAKE_DISK_TYPE::start_sync(int32_t handle, int64_t offset,
                                   int64_t size) {
  if (injected_fault(START_SYNC)) return -1;
  if (handles.count(handle) == 0 || offset < 0 || size < 0) {
    return static_cast<int16_t>(failure(EINVAL));
  }
  return 0;
}

int16_t FAKE_DISK_TYPE::sync(int32_t handle) {
  if (injected_fault(SYNC)) return -1;
  auto found = handles.find(handle);
  if (found == handles.end()) return static_cast<int16_t>(failure(EBADF));
  // Covers the file's bytes, not its name: a new or renamed file also needs sync_dir on its
  // directory.
  if (change_allowed()) found->second.node->synced = found->second.node->data;
  return 0;
}

int16_t FAKE_DISK_TYPE::close(int32_t handle) {
  bool fault = injected_fault(CLOSE);
  // The handle is gone even when the fault strikes, so a caller must not close it again after a
  // failure.
  if (handles.erase(handle) == 0) return static_cast<int16_t>(failure(EBADF));
  return fault ? -1 : 0;
}

// Neither name is followed, so renaming a link moves the link itself.
int16_t FAKE_DISK_TYPE::rename(const char* from, const char* to) {
  if (injected_fault(RENAME)) return -1;
  std::string source = resolve(from);
  std::string target = resolve(to);
  auto found = entries.find(source);
  if (found == entries.end()) return static_cast<int16_t>(failure(ENOENT));
  auto existing = entries.find(target);
  // As on the host: two names of one file stay as they are.
  if (existing != entries.end() && existing->second == found->second) return 0;
  if (existing != entries.end() && existing->second->kind == PATH_DIRECTORY &&
      found->second->kind != PATH_DIRECTORY) {
    return static_cast<int16_t>(failure(EISDIR));
  }
  auto parent = follow(parent_of(target));
  if (!parent_of(target).empty() &&
      (!parent || parent->kind != PATH_DIRECTORY)) {
    return static_cast<int16_t>(failure(ENOENT));
  }
  if (change_allowed()) {
    // Held in a local, since erasing the entry makes found unusable. Whatever the target name held
    // is replaced in the same change, so a power cut leaves either the old state or the new one.
    auto node = found->second;
    entries.erase(found);
    entries[target] = node;
  }
  return 0;
}

int16_t FAKE_DISK_TYPE::link(const char* from, const char* to) {
  if (links_refused) return static_cast<int16_t>(failure(EPERM));
  std::string target = resolve(to);
  // Follows links at the source, so the new name shares the file's own node: bytes written through
  // one name show under the other.
  auto node = follow(resolve(from));
  if (!node) return static_cast<int16_t>(failure(ENOENT));
  if (node->kind == PATH_DIRECTORY) return static_cast<int16_t>(failure(EPERM));
  if (entries.count(target)) return static_cast<int16_t>(failure(EEXIST));
  if (change_allowed()) entries[target] = node;
  return 0;
}

int16_t FAKE_DISK_TYPE::remove(const char* path) {
  std::string name = resolve(path);
  auto found = entries.find(name);
  if (found == entries.end()) return static_cast<int16_t>(failure(ENOENT));
  if (found->second->kind == PATH_DIRECTORY) {
    return static_cast<int16_t>(failure(EISDIR));
  }
  // Takes away one name, and for a link the link itself; the node lives on while another name or a
  // handle holds it. A crash brings the name back unless sync_dir followed.
  if (change_allowed()) entries.erase(found);
  return 0;
}

int16_t FAKE_DISK_TYPE::make_dir(const char* path) {
  std::string name = resolve(path);
  if (name.empty() || entries.count(name)) {
    return static_cast<int16_t>(failure(EEXIST));
  }
  // Unlike put_dir, this does not make missing parents, and the new name stays out of the durable
  // map until the parent is synced.
  std::string parent = parent_of(name);
  if (!parent.empty()) {
    auto node = follow(parent);
    if (!node || node->kind != PATH_DIRECTORY) {
      return static_cast<int16_t>(failure(ENOENT));
    }
  }
  if (!change_allowed()) return 0;
  auto node = std::make_shared<NODE_TYPE>();
  node->kind = PATH_DIRECTORY;
  node->mode = 0755;
  entries[name] = node;
  return 0;
}

int16_t FAKE_DISK_TYPE::sync_dir(const char* dir) {
  std::string name = resolve(dir);
  if (!name.empty()) {
    auto node = follow(name);
    if (!node || node->kind != PATH_DIRECTORY) {
      return static_cast<int16_t>(failure(ENOTDIR));
    }
  }
  if (!change_allowed()) return 0;
  // The directory's own entries become what a crash leaves.
  for (auto it = durable_entries.begin(); it != durable_entries.end();) {
    // Touches the names directly in this directory. After a rename from "a/x" to "b/y", syncing
    // just "b" leaves both names after a crash; syncing "a" as well drops the old one.
    if (parent_of(it->first) == name && !entries.count(it->first)) {
      it = durable_entries.erase(it);
    } else {
      ++it;
    }
  }
  // Names are made durable here, not bytes: a file never synced keeps its older synced bytes for a
  // crash.
  for (const auto& entry : entries) {
    if (parent_of(entry.first) == name)
      durable_entries[entry.first] = entry.second;
  }
  return 0;
}

int16_t FAKE_DISK_TYPE::list_dir(const char* dir,
                                 std::vector<std::string>& found_names) {
  found_names.clear();
  std::string name = resolve(dir);
  if (!name.empty()) {
    auto node = follow(name);
    if (!node || node->kind != PATH_DIRECTORY) {
      return static_cast<int16_t>(failure(ENOTDIR));
    }
  }
  for (const auto& entry : entries) {
    if (parent_of(entry.first) != name) continue;
    // Cuts off the directory and its slash: in "a/b", the entry "a/b/c" is listed as "c". In the
    // root there is no slash to cut.
    std::string base =
        name.empty() ? entry.first : entry.first.substr(name.size() + 1);
    found_names.push_back(base);
  }
  return 0;
}

PATH_KIND_TYPE FAKE_DISK_TYPE::kind(const char* path) {
  std::string name = resolve(path);
  if (name.empty()) return PATH_DIRECTORY;
  // Does not follow links: a link reports PATH_LINK even when its target is missing.
  auto found = entries.find(name);
  if (found == entries.end()) {
    error_number = ENOENT;
    return PATH_MISSING;
  }
  return found->second->kind;
}

int32_t FAKE_DISK_TYPE::get_mode(const char* path) {
  auto node = follow(resolve(path));
  if (!node) return failure(ENOENT);
  return node->mode;
}

int16_t FAKE_DISK_TYPE::set_mode(int32_t handle, int32_t mode) {
  auto found = handles.find(handle);
  if (found == handles.end()) return static_cast<int16_t>(failure(EBADF));
  if (change_allowed()) found->second.node->mode = mode;
  return 0;
}

int16_t FAKE_DISK_TYPE::get_owner(const char* path, int64_t& owner,
                                  int64_t& group) {
  auto node = follow(resolve(path));
  if (!node) return static_cast<int16_t>(failure(ENOENT));
  owner = node->owner;
  group = node->group;
  return 0;
}

int16_t FAKE_DISK_TYPE::set_owner(int32_t handle, int64_t owner,
                                  int64_t group) {
  auto found = handles.find(handle);
  if (found == handles.end()) return static_cast<int16_t>(failure(EBADF));
  // Tested after the handle, so a bad handle gives EBADF even when owner changes are refused.
  if (owner_changes_refused) return static_cast<int16_t>(failure(EPERM));
  if (change_allowed()) {
    found->second.node->owner = owner;
    found->second.node->group = group;
  }
  return 0;
}

int16_t FAKE_DISK_TYPE::status(const char* path, bool follow_links,
                               PFILE_STATUS_TYPE& found) {
  std::string name = resolve(path);
  // Without follow_links a link is described itself, so a link to nothing fails only when it is
  // followed.
  if (follow_links) {
    bool found_end = false;
    name = final_name(name, &found_end);
    if (!found_end) return static_cast<int16_t>(failure(ENOENT));
  }
  found = PFILE_STATUS_TYPE{};
  found.device = 1;
  if (name.empty()) {  // the root
    found.kind = PATH_DIRECTORY;
    found.mode = 0755;
    found.links = 1;
    return 0;
  }
  auto entry = entries.find(name);
  if (entry == entries.end()) return static_cast<int16_t>(failure(ENOENT));
  const std::shared_ptr<NODE_TYPE>& node = entry->second;
  found.kind = node->kind;
  found.size = static_cast<int64_t>(node->data.size());
  found.mode = node->mode;
  // A node's address is unique while it lives, and 0 is the root's.
  found.inode = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node.get()));
  // Every name that shares the node adds one, which is how names made by link are counted.
  for (const auto& other : entries) {
    if (other.second == node) ++found.links;
  }
  return 0;
}

int16_t FAKE_DISK_TYPE::change_dir(const char* path) {
  bool found_end = false;
  std::string name = final_name(resolve(path), &found_end);
  if (!found_end) return static_cast<int16_t>(failure(ENOENT));
  // found_end with a name other than the root means the entry was found, so the lookup can be used
  // unchecked.
  if (!name.empty() && entries.find(name)->second->kind != PATH_DIRECTORY) {
    return static_cast<int16_t>(failure(ENOTDIR));
  }
  // Stores where the links ended, so a later ".." goes up from the real directory and not from the
  // link.
  current = name;
  return 0;
}

int16_t FAKE_DISK_TYPE::current_dir(std::string& path) {
  path = "/" + current;
  return 0;
}

// One process on the fake disk: a lock is always free.
int16_t FAKE_DISK_TYPE::lock(int32_t handle, bool) {
  if (locks_refused) return static_cast<int16_t>(failure(ENOLCK));
  return handles.count(handle) ? 0 : static_cast<int16_t>(failure(EBADF));
}

int16_t FAKE_DISK_TYPE::try_lock(int32_t handle, bool exclusive) {
  // Plays another holder of the lock: with busy_lock_tries at 2, two tries return 1 for busy and
  // the third gets the lock. A try that would fail anyway does not use one up.
  if (busy_lock_tries > 0 && !locks_refused && handles.count(handle)) {
    --busy_lock_tries;
    return 1;
  }
  return lock(handle, exclusive);
}

int16_t FAKE_DISK_TYPE::same_file(int32_t handle, const char* path) {
  auto found = handles.find(handle);
  if (found == handles.end()) return 0;
  // Compares nodes, not names: 0 tells that the path now leads to another file than the one
  // opened, for example after a rename over it.
  return follow(resolve(path)) == found->second.node ? 1 : 0;
}

int16_t FAKE_DISK_TYPE::link_target(const char* path, std::string& target) {
  auto found = entries.find(resolve(path));
  if (found == entries.end() || found->second->kind != PATH_LINK) {
    return static_cast<int16_t>(failure(EINVAL));
  }
  // The text as it was put, not resolved: a relative target is still relative to the link's
  // directory.
  target = found->second->target;
  return 0;
}

TEMP_DIR_TYPE::TEMP_DIR_TYPE() {
  std::random_device seed;
  std::mt19937_64 pick(seed());
  for (int attempt = 0; root.empty(); ++attempt) {
    // Gives up after a hundred taken names, so that the loop cannot run for good.
    if (attempt == 100) {
      throw std::runtime_error("cannot make a temporary directory");
    }
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() /
        ("quillon-test-" + std::to_string(pick()));
    // create_directory is false when the name is taken: try another.
    if (std::filesystem::create_directory(candidate)) root = candidate.string();
  }
  // The current directory belongs to the whole process, so the old one is remembered for the
  // destructor; objects that overlap must end in reverse order.
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(root);
}

TEMP_DIR_TYPE::~TEMP_DIR_TYPE() {
  std::error_code ignored;
  // Leaves the directory before removing it, as some hosts refuse to remove the current one.
  // Errors are swallowed because a destructor must not throw.
  std::filesystem::current_path(previous, ignored);
  std::filesystem::remove_all(root, ignored);
}

void write_host_file(const std::string& path, const std::string& bytes) {
  std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path());
  }
  // Binary mode keeps line ends as given, where Windows would otherwise turn each "\n" into two
  // bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_host_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, with no error reported.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool make_host_dir(const std::string& path) {
  std::error_code error;
  // True when a directory was made; one that already exists gives false, as a failure does.
  return std::filesystem::create_directories(path, error);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

OUTPUT_CAPTURE_TYPE::OUTPUT_CAPTURE_TYPE() {
  // The console keeps a pointer to this object's sink, so the object must stay in place while it
  // captures.
  set_console_capture(&sink);
}
OUTPUT_CAPTURE_TYPE::~OUTPUT_CAPTURE_TYPE() {
  // Sets no sink instead of the previous one, so captures cannot be nested.
  set_console_capture(nullptr);
}

// Turns plain text into a record one character at a time: "a\tb\r\nc" becomes a, five spaces, b,
// FC, c, FE.
std::string reference_encode(const std::string& plain) {
  std::string record;
  for (char ch : plain) {
    if (ch == '\r') continue;
    // Either byte ends the text, and what follows is dropped.
    if (ch == '\x1A' || ch == '\0') break;
    if (ch == '\n') {
      record.push_back('\xFC');
    } else if (ch == '\t') {
      record.append(5, ' ');
    } else {
      record.push_back(ch);
    }
  }
  // Added however the loop ended, so an empty text gives the single byte FE.
  record.push_back('\xFE');
  return record;
}
