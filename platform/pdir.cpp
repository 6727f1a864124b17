/*
 * Lists directories by DOS-style pattern and attribute mask on top of the host file operations,
 * and changes or identifies the current directory. A search reads the whole directory at once,
 * filters and sorts it into the caller's PFIND_TYPE, and then steps through that snapshot, so
 * pdir_find_first must come before pdir_find_next and later changes on disk don't show. DOS paths
 * lose their drive prefix and are mapped to host paths before use. A pair of file-level variables
 * lets a caller make the next searches fail on purpose.
 */
#include "platform/pdir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {

using ENTRY_TYPE = PFIND_TYPE::ENTRY_TYPE;

// The bits that keep an entry out of a listing unless they are asked for.
constexpr uint8_t exclusive_bits = PDIR_HIDDEN | PDIR_SYSTEM | PDIR_DIRECTORY;

// Returned by pdir_find_first in place of a search as long as injected_times is above zero; each
// such call uses up one.
int16_t injected_result = PDIR_FOUND;
int16_t injected_times = 0;

// Folds ASCII letters only and ignores the locale; other bytes, including those of UTF-8 names,
// must match exactly.
char fold(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool is_dot_entry(std::string_view name) {
  return name == "." || name == "..";
}

// Splits a name or a pattern into its name part and its extension part.
void split_extension(std::string_view name, std::string_view* base,
                     std::string_view* extension) {
  std::size_t dot = name.rfind('.');
  // The last dot divides, so "a.tar.gz" gives "a.tar" and "gz". A leading dot doesn't count:
  // ".profile" is all name with no extension.
  if (is_dot_entry(name) || dot == std::string_view::npos || dot == 0) {
    *base = name;
    *extension = std::string_view();
    return;
  }
  *base = name.substr(0, dot);
  *extension = name.substr(dot + 1);
}

bool match_part(std::string_view pattern, std::string_view text) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    // A star accepts whatever is left and ends the comparison, so pattern text after it has no
    // effect: "a*z" matches "abc". A "?" needs a character to stand for, so "a?" doesn't match
    // "a".
    if (pattern[i] == '*') return true;
    if (i >= text.size()) return false;
    if (pattern[i] != '?' && fold(pattern[i]) != fold(text[i])) return false;
  }
  return i == text.size();
}

// A leading "X:" names a drive; only the host drive exists. On success the
// path is moved past the prefix.
bool strip_drive(const char** path) {
  const char* p = *path;
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  // A path without a drive prefix succeeds unchanged. p[1] is read only after a letter, so an
  // empty string isn't overrun.
  if (!letter || p[1] != ':') return true;
  // Drives are numbered from 0 for A, so "C:" or "c:" gives 2.
  if (fold(p[0]) - 'a' != PDIR_HOST_DRIVE) return false;
  *path = p + 2;
  return true;
}

// Sorts host errors into a path that can't be reached, a passing shortage worth retrying, and a
// refusal for everything else.
int16_t result_of_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return PDIR_NO_PATH;
    case EINTR:
    case EAGAIN:
    case EBUSY:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return PDIR_TRY_AGAIN;
    default:
      return PDIR_DENIED;
  }
}

// An inode number is unique only within its device, so both are needed to tell two directories
// apart.
PDIR_ID_TYPE id_of(const PFILE_STATUS_TYPE& status) {
  return PDIR_ID_TYPE{status.device, status.inode};
}

// The owner's write bit.
constexpr int32_t owner_write = 0200;

uint8_t attrib_of(const PFILE_STATUS_TYPE& status, std::string_view name) {
  uint8_t attrib = 0;
  if (status.kind == PATH_DIRECTORY) {
    attrib = PDIR_DIRECTORY;
  } else if (status.kind == PATH_FILE) {
    attrib = PDIR_ARCHIVE;
    // Read-only is not among the exclusive bits, so such a file is listed even when the caller
    // doesn't ask for it.
    if ((status.mode & owner_write) == 0) attrib |= PDIR_READONLY;
  } else {
    attrib = PDIR_SYSTEM;
  }
  if (!name.empty() && name[0] == '.' && !is_dot_entry(name)) {
    attrib |= PDIR_HIDDEN;
  }
  return attrib;
}

int32_t size_of(const PFILE_STATUS_TYPE& status) {
  if (status.kind != PATH_FILE) return 0;
  // Larger files are reported as 2147483647 bytes, so a 3 GiB file doesn't turn into a negative
  // size.
  constexpr int64_t limit = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(status.size > limit ? limit : status.size);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// An entry of the listing; false when it vanished while being read.
bool describe_entry(const std::string& dir, const std::string& name,
                    ENTRY_TYPE* entry) {
  std::string path = join(dir, name);
  PFILE_STATUS_TYPE status;
  // The first query looks at the entry itself; only a link gets a second one that follows it, so
  // attributes, size and id are then those of the target.
  if (pfile_ops()->status(path.c_str(), false, status) != 0) return false;
  entry->name = name;
  entry->through_link = status.kind == PATH_LINK;
  if (entry->through_link) {
    PFILE_STATUS_TYPE target;
    if (pfile_ops()->status(path.c_str(), true, target) != 0) {
      entry->attrib = attrib_of(status, name);  // a missing target
      entry->size = 0;
      entry->id = id_of(status);
      return true;
    }
    status = target;
  }
  entry->attrib = attrib_of(status, name);
  entry->size = size_of(status);
  entry->id = id_of(status);
  return true;
}

// "." and ".." of every directory but the root.
void add_dot_entries(const std::string& dir, std::vector<ENTRY_TYPE>* entries) {
  PFILE_STATUS_TYPE self;
  PFILE_STATUS_TYPE parent;
  PFILE_STATUS_TYPE root;
  PFILE_OPS_TYPE* ops = pfile_ops();
  if (ops->status(dir.c_str(), true, self) != 0 ||
      ops->status("/", true, root) != 0) {
    return;
  }
  // Compares identities, not names, so the root is recognised however the path to it was written.
  if (id_of(self) == id_of(root)) return;
  if (ops->status(join(dir, "..").c_str(), true, parent) != 0) return;
  entries->push_back(ENTRY_TYPE{PDIR_DIRECTORY, ".", 0, false, id_of(self)});
  entries->push_back(ENTRY_TYPE{PDIR_DIRECTORY, "..", 0, false, id_of(parent)});
}

int16_t read_listing(const std::string& dir, std::vector<ENTRY_TYPE>* entries) {
  std::vector<std::string> names;
  if (pfile_ops()->list_dir(dir.c_str(), names) != 0) {
    return result_of_errno(pfile_ops()->last_error());
  }
  for (const std::string& name : names) {
    ENTRY_TYPE entry{};
    // An entry that disappears between listing and query is left out; it doesn't fail the whole
    // search.
    if (describe_entry(dir, name, &entry)) entries->push_back(std::move(entry));
  }
  add_dot_entries(dir, entries);
  return PDIR_FOUND;
}

// Orders "." and ".." first, then by name without regard to case, with a shorter name before a
// longer one it begins. The final exact comparison separates names such as "README" and "readme",
// so the order doesn't depend on how the host listed them.
bool listed_before(const ENTRY_TYPE& a, const ENTRY_TYPE& b) {
  int rank_a = a.name == "." ? 0 : a.name == ".." ? 1 : 2;
  int rank_b = b.name == "." ? 0 : b.name == ".." ? 1 : 2;
  if (rank_a != rank_b) return rank_a < rank_b;
  std::size_t common = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < common; ++i) {
    char fa = fold(a.name[i]);
    char fb = fold(b.name[i]);
    if (fa != fb) {
      // Compared as unsigned so that bytes from 0x80 up sort after ASCII whether or not char is
      // signed.
      return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
    }
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// Splits a DOS pattern into the host directory to list and the last
// component. The separator of a root ("\*.*") stays with the directory.
void split_pattern(const char* dos_pattern, std::string* host_dir,
                   std::string* name_pattern) {
  std::string_view pattern(dos_pattern);
  std::size_t separator = pattern.find_last_of("\\/");
  if (separator == std::string_view::npos) {
    *host_dir = ".";
    *name_pattern = std::string(pattern);
    return;
  }
  // "docs\*.txt" splits into "docs" and "*.txt". A pattern ending in a separator leaves an empty
  // name pattern, which pdir_match refuses, so the search finds nothing.
  std::string dir(pattern.substr(0, separator == 0 ? 1 : separator));
  *host_dir = map_dos_path(dir.c_str());
  *name_pattern = std::string(pattern.substr(separator + 1));
}

}  // namespace

bool pdir_match(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr || *pattern == '\0') return false;
  std::string_view pattern_base, pattern_extension, name_base, name_extension;
  split_extension(pattern, &pattern_base, &pattern_extension);
  split_extension(name, &name_base, &name_extension);
  // Both halves must match on their own: "*.*" also matches "README", whose extension is empty,
  // but "*" alone doesn't match "a.txt".
  return match_part(pattern_base, name_base) &&
         match_part(pattern_extension, name_extension);
}

int16_t pdir_find_first(const char* dos_pattern, uint8_t attrib,
                        PFIND_TYPE* find) {
  // Cleared before anything can fail, so pdir_find_next after a failed search reports no more
  // entries and not those of an earlier one.
  find->entries.clear();
  find->next_entry = 0;
  if (injected_times > 0) {
    --injected_times;
    return injected_result;
  }
  if (dos_pattern == nullptr) return PDIR_NO_MORE;
  if (!strip_drive(&dos_pattern)) return PDIR_NO_DRIVE;
  std::string host_dir;
  std::string name_pattern;
  split_pattern(dos_pattern, &host_dir, &name_pattern);
  std::vector<ENTRY_TYPE> listing;
  int16_t result = read_listing(host_dir, &listing);
  if (result != PDIR_FOUND) return result;
  for (auto& entry : listing) {
    // Drops an entry if it has even one exclusive bit that wasn't asked for; a hidden directory
    // needs both PDIR_HIDDEN and PDIR_DIRECTORY in attrib.
    if ((entry.attrib & exclusive_bits & ~attrib) != 0) continue;
    if (!pdir_match(name_pattern.c_str(), entry.name.c_str())) continue;
    find->entries.push_back(std::move(entry));
  }
  std::sort(find->entries.begin(), find->entries.end(), listed_before);
  // Delivers the first match through the same path as the later ones, so an empty result comes
  // back as PDIR_NO_MORE.
  return pdir_find_next(find);
}

int16_t pdir_find_next(PFIND_TYPE* find) {
  if (find->next_entry >= find->entries.size()) return PDIR_NO_MORE;
  // Advances the position and copies the entry into the flat fields, which hold it until the next
  // successful call.
  const ENTRY_TYPE& entry = find->entries[find->next_entry++];
  find->attrib = entry.attrib;
  find->name = entry.name;
  find->size = entry.size;
  find->through_link = entry.through_link;
  find->id = entry.id;
  return PDIR_FOUND;
}

int16_t pdir_chdir(const char* dos_path) {
  if (dos_path == nullptr || !strip_drive(&dos_path)) return -1;
  // A bare drive such as "C:" has nothing left after the prefix and is refused.
  if (*dos_path == '\0') return -1;
  std::string host_path = map_dos_path(dos_path);
  return pfile_ops()->change_dir(host_path.c_str()) == 0 ? 0 : -1;
}

int16_t pdir_chdir_host(const char* host_path) {
  if (host_path == nullptr || *host_path == '\0') return -1;
  return pfile_ops()->change_dir(host_path) == 0 ? 0 : -1;
}

// An empty string means the directory could not be determined.
std::string pdir_current_dir() {
  std::string path;
  if (pfile_ops()->current_dir(path) != 0) return std::string();
  return path;
}

int16_t pdir_current_id(PDIR_ID_TYPE* id) {
  PFILE_STATUS_TYPE status;
  // On failure the caller's id is left untouched.
  if (pfile_ops()->status(".", true, status) != 0) return -1;
  *id = id_of(status);
  return 0;
}

int16_t pdir_get_drive() {
  return PDIR_HOST_DRIVE;
}

int16_t pdir_set_drive(int16_t drive) {
  // There is no current drive to store, so choosing the host drive just succeeds and any other
  // number fails.
  return pdir_drive_exists(drive) ? 0 : -1;
}

bool pdir_drive_exists(int16_t drive) {
  return drive == PDIR_HOST_DRIVE;
}

void set_pdir_fail_next(int16_t result, int16_t times) {
  injected_result = result;
  // A count of zero or less cancels a failure still pending.
  injected_times = times < 0 ? 0 : times;
}
