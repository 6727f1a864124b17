#include "platform/pfile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pwinpath.h"

namespace {

// Every open shares reading, writing and deleting: a run waiting for the
// lock, or one reading the file, must never keep the run that holds the
// lock from renaming a new file over it.
constexpr DWORD share_all =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Open files are kept in a table of the host's handles, so that a handle
// above the platform stays a small number, as on POSIX.
class HANDLE_TABLE_TYPE {
 public:
  int32_t add(HANDLE host) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].host == INVALID_HANDLE_VALUE) {
        slots_[i] = SLOT_TYPE{host, INVALID_HANDLE_VALUE};
        return static_cast<int32_t>(i + first_handle);
      }
    }
    slots_.push_back(SLOT_TYPE{host, INVALID_HANDLE_VALUE});
    return static_cast<int32_t>(slots_.size() - 1 + first_handle);
  }
  HANDLE get(int32_t handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    SLOT_TYPE* slot = find(handle);
    return slot == nullptr ? INVALID_HANDLE_VALUE : slot->host;
  }
  // The file's own handle, which the caller closes; its reader goes with it.
  HANDLE take(int32_t handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    SLOT_TYPE* slot = find(handle);
    if (slot == nullptr) return INVALID_HANDLE_VALUE;
    if (slot->reader != INVALID_HANDLE_VALUE) CloseHandle(slot->reader);
    HANDLE host = slot->host;
    *slot = SLOT_TYPE{};
    return host;
  }
  // A second handle of the file for reads at an offset, lent to one caller
  // at a time and handed back with give_back; a caller that finds it lent
  // opens one of its own, so that threads still read at once. Opening it
  // costs a trip to the host's file system, which a rebuild would otherwise
  // make for every piece it copies. It goes back only to the file it was
  // opened for, never to another that took the number meanwhile.
  struct LENT_TYPE {
    HANDLE reader = INVALID_HANDLE_VALUE;
    HANDLE host = INVALID_HANDLE_VALUE;
  };
  LENT_TYPE lend_reader(int32_t handle) {
    LENT_TYPE lent;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      SLOT_TYPE* slot = find(handle);
      if (slot == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return lent;
      }
      lent.host = slot->host;
      lent.reader = slot->reader;
      slot->reader = INVALID_HANDLE_VALUE;
    }
    if (lent.reader == INVALID_HANDLE_VALUE) {
      lent.reader = ReOpenFile(lent.host, GENERIC_READ, share_all, 0);
    }
    return lent;
  }
  void give_back(int32_t handle, const LENT_TYPE& lent) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      SLOT_TYPE* slot = find(handle);
      if (slot != nullptr && slot->host == lent.host &&
          slot->reader == INVALID_HANDLE_VALUE) {
        slot->reader = lent.reader;
        return;
      }
    }
    CloseHandle(lent.reader);
  }

 private:
  struct SLOT_TYPE {
    HANDLE host = INVALID_HANDLE_VALUE;
    HANDLE reader = INVALID_HANDLE_VALUE;
  };
  SLOT_TYPE* find(int32_t handle) {
    size_t at = static_cast<size_t>(handle) - first_handle;
    if (handle < first_handle || at >= slots_.size()) return nullptr;
    return slots_[at].host == INVALID_HANDLE_VALUE ? nullptr : &slots_[at];
  }
  // Past the numbers of the standard streams, which no open returns.
  static constexpr int32_t first_handle = 3;
  std::mutex mutex_;
  std::vector<SLOT_TYPE> slots_;
};

HANDLE_TABLE_TYPE table;

// The lock is one byte far past any end a resource file has: Windows locks
// are mandatory, and a lock on the data would refuse the reads of other
// handles (the backup's name, a reader without the lock).
constexpr DWORD lock_offset_high = 0x40000000;

// The POSIX-semantics rename, which replaces a name that others hold open;
// declared here since older headers lack it.
constexpr int rename_info_ex_class = 22;  // FileRenameInfoEx
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;

// The moment of a replace when the name is missing, made one step for
// every process: the run that moves a held file aside and the new one in
// holds a mutex named after the target's full path for both renames, and a
// read that finds no file under a name waits for that mutex and looks
// again, so no run ever takes that moment for a missing file. A replacer
// that dies in between abandons the mutex; the reader that then takes it
// finds the name still missing and puts the old file back (settle_asides).
class REPLACE_GUARD_TYPE {
 public:
  explicit REPLACE_GUARD_TYPE(const std::wstring& path) {
    mutex_ = CreateMutexW(nullptr, FALSE, mutex_name(path).c_str());
    if (mutex_ == nullptr) return;
    DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~REPLACE_GUARD_TYPE() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  REPLACE_GUARD_TYPE(const REPLACE_GUARD_TYPE&) = delete;
  REPLACE_GUARD_TYPE& operator=(const REPLACE_GUARD_TYPE&) = delete;

 private:
  // One name for every spelling of the path: full, folded to lower case,
  // and hashed (FNV-1a), since a mutex's name is short and has no "\\".
  static std::wstring mutex_name(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    DWORD length = GetFullPathNameW(
        path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length > 0 && length < full.size() ? length : 0);
    if (full.empty()) full = path;
    // Folded by the kernel's own tables, not the window system's.
    if (!full.empty()) {
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, full.data(),
                    static_cast<int>(full.size()), full.data(),
                    static_cast<int>(full.size()), nullptr, nullptr, 0);
    }
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : full) {
      hash = (hash ^ static_cast<uint16_t>(unit)) * 1099511628211ull;
    }
    wchar_t hex[17];
    for (int i = 15; i >= 0; --i, hash >>= 4) {
      hex[i] = L"0123456789abcdef"[hash & 0xF];
    }
    hex[16] = L'\0';
    return std::wstring(L"Local\\quillon-replace-") + hex;
  }

  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// The name a replace moves a held file aside to: the target's own name,
// ".~", the process's id, "-" and a number of the process's own.
std::wstring aside_name(const std::wstring& target) {
  static std::atomic<uint32_t> asides{0};
  return target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(asides++);
}

// True for the part of an aside's name after the target's ".~": digits, a
// "-", digits.
bool is_aside_suffix(const std::wstring& suffix) {
  size_t dash = suffix.find(L'-');
  if (dash == 0 || dash == std::wstring::npos || dash + 1 == suffix.size()) {
    return false;
  }
  for (size_t at = 0; at < suffix.size(); ++at) {
    if (at != dash && (suffix[at] < L'0' || suffix[at] > L'9')) return false;
  }
  return true;
}

// The asides of target on the disk, the last written first.
std::vector<std::wstring> asides_of(const std::wstring& target) {
  size_t slash = target.find_last_of(L"\\");
  std::wstring directory = slash == std::wstring::npos
                               ? std::wstring()
                               : target.substr(0, slash + 1);
  std::wstring prefix =
      (slash == std::wstring::npos ? target : target.substr(slash + 1)) + L".~";
  struct FOUND_TYPE {
    std::wstring path;
    uint64_t written;
  };
  std::vector<FOUND_TYPE> found;
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW((target + L".~*").c_str(), FindExInfoBasic,
                                   &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    std::wstring name = entry.cFileName;
    if (name.size() > prefix.size() &&
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()),
                             prefix.c_str(), static_cast<int>(prefix.size()),
                             TRUE) == CSTR_EQUAL &&
        is_aside_suffix(name.substr(prefix.size())) &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      uint64_t written =
          (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
          entry.ftLastWriteTime.dwLowDateTime;
      found.push_back({directory + name, written});
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end(),
            [](const FOUND_TYPE& a, const FOUND_TYPE& b) {
              return a.written > b.written;
            });
  std::vector<std::wstring> paths;
  for (FOUND_TYPE& aside : found) paths.push_back(std::move(aside.path));
  return paths;
}

// What a replace killed between its renames left of target, settled by a
// run that holds the target's REPLACE_GUARD_TYPE, under which no live run
// has an aside of it: each aside left is a dead run's. When the name is
// missing, the run was killed after moving the old file aside and before
// moving the new one in, so the aside last written is the old file whole
// and takes the name back (never over a file that took it meanwhile);
// every other aside is an old file already replaced, and is removed (one
// that another still holds open vanishes when it is closed).
void settle_asides(const std::wstring& target) {
  bool missing =
      GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND;
  for (const std::wstring& aside : asides_of(target)) {
    if (missing &&
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      missing = false;
      continue;
    }
    DeleteFileW(aside.c_str());
  }
}

struct HOST_FILE_OPS_TYPE final : PFILE_OPS_TYPE {
  std::atomic<int> saved_error{0};
  bool not_regular = false;

  int32_t fail() {
    saved_error = pwin_errno_of(GetLastError());
    errno = saved_error;
    return -1;
  }
  int32_t fail_with(int host_errno) {
    saved_error = host_errno;
    errno = host_errno;
    return -1;
  }
  int32_t fail_not_regular(int host_errno) {
    not_regular = true;
    return fail_with(host_errno);
  }

  int32_t open(const char* path, int16_t flags) override {
    not_regular = false;
    if (pwin_is_device_name(path)) return fail_not_regular(EINVAL);
    std::wstring wide = pwin_wide_path(path);
    bool writes = (flags & OPEN_WRITE) != 0;
    bool only_creates = writes && (flags & OPEN_EXCLUSIVE) != 0;
    bool follow = (flags & OPEN_NO_FOLLOW) == 0;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !only_creates) {
      if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail_with(ELOOP);
      }
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return fail_not_regular(EISDIR);
      }
    }
    DWORD access = writes ? GENERIC_WRITE : GENERIC_READ;
    DWORD disposition = !writes        ? OPEN_EXISTING
                        : only_creates ? CREATE_NEW
                                       : OPEN_ALWAYS;
    auto open_host = [&] {
      return CreateFileW(wide.c_str(), access, share_all, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE host = open_host();
    if (host == INVALID_HANDLE_VALUE && !writes &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      REPLACE_GUARD_TYPE replace_over(wide);
      host = open_host();
      if (host == INVALID_HANDLE_VALUE &&
          GetLastError() == ERROR_FILE_NOT_FOUND) {
        settle_asides(wide);
        host = open_host();
      }
    }
    if (host == INVALID_HANDLE_VALUE) return fail();
    if (GetFileType(host) != FILE_TYPE_DISK) {
      CloseHandle(host);
      return fail_not_regular(EINVAL);
    }
    if (writes && (flags & OPEN_TRUNCATE) != 0 && !SetEndOfFile(host)) {
      int32_t result = fail();
      CloseHandle(host);
      return result;
    }
    return table.add(host);
  }

  int32_t read(int32_t handle, void* data, int32_t size) override {
    HANDLE host = table.get(handle);
    int32_t total = 0;
    auto* bytes = static_cast<char*>(data);
    while (total < size) {
      DWORD got = 0;
      if (!ReadFile(host, bytes + total, static_cast<DWORD>(size - total), &got,
                    nullptr)) {
        return total > 0 ? total : fail();
      }
      if (got == 0) break;
      total += static_cast<int32_t>(got);
    }
    return total;
  }

  // A read at an offset moves the position of a synchronous handle, so it
  // reads through a second handle of the same file, whose position no one
  // uses.
  int32_t read_at(int32_t handle, int64_t offset, void* data,
                  int32_t size) override {
    HANDLE_TABLE_TYPE::LENT_TYPE lent = table.lend_reader(handle);
    HANDLE again = lent.reader;
    if (again == INVALID_HANDLE_VALUE) return fail();
    int32_t total = 0;
    auto* bytes = static_cast<char*>(data);
    while (total < size) {
      OVERLAPPED at{};
      uint64_t where = static_cast<uint64_t>(offset + total);
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD got = 0;
      if (!ReadFile(again, bytes + total, static_cast<DWORD>(size - total),
                    &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        int32_t result = total > 0 ? total : fail();
        table.give_back(handle, lent);
        return result;
      }
      if (got == 0) break;
      total += static_cast<int32_t>(got);
    }
    table.give_back(handle, lent);
    return total;
  }

  int32_t write(int32_t handle, const void* data, int32_t size) override {
    HANDLE host = table.get(handle);
    int32_t total = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (total < size) {
      DWORD put = 0;
      if (!WriteFile(host, bytes + total, static_cast<DWORD>(size - total),
                     &put, nullptr)) {
        return total > 0 ? total : fail();
      }
      if (put == 0) break;
      total += static_cast<int32_t>(put);
    }
    return total;
  }

  int32_t seek(int32_t handle, int32_t position) override {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    LARGE_INTEGER at{};
    if (position < 0 ||
        !SetFilePointerEx(table.get(handle), to, &at, FILE_BEGIN)) {
      return position < 0 ? fail_with(EINVAL) : fail();
    }
    return static_cast<int32_t>(at.QuadPart);
  }

  int64_t size(int32_t handle) override {
    LARGE_INTEGER found{};
    if (!GetFileSizeEx(table.get(handle), &found)) return fail();
    return static_cast<int64_t>(found.QuadPart);
  }

  // The host has no copy inside the kernel for open handles: a buffer.
  int64_t copy_range(int32_t from, int64_t from_offset, int32_t to,
                     int64_t size) override {
    if (size < 0 || from_offset < 0) return fail_with(EINVAL);
    constexpr int32_t buffer_size = 512 * 1024;
    std::vector<char> buffer(
        static_cast<size_t>(size < buffer_size ? size : buffer_size));
    int64_t done = 0;
    while (done < size) {
      int64_t left = size - done;
      int32_t want =
          left < buffer_size ? static_cast<int32_t>(left) : buffer_size;
      int32_t got = read_at(from, from_offset + done, buffer.data(), want);
      if (got <= 0) break;
      if (write(to, buffer.data(), got) != got) return fail();
      done += got;
    }
    return done;
  }

  int16_t flush(int32_t) override { return 0; }

  // The host flushes only through a handle that may write: a file opened
  // for reading (the old resource file, before it becomes the backup) is
  // flushed through a second handle of it that may.
  int16_t sync(int32_t handle) override {
    HANDLE host = table.get(handle);
    if (FlushFileBuffers(host)) return 0;
    if (GetLastError() != ERROR_ACCESS_DENIED) {
      return static_cast<int16_t>(fail());
    }
    HANDLE writer = ReOpenFile(host, GENERIC_WRITE, share_all, 0);
    if (writer == INVALID_HANDLE_VALUE) return static_cast<int16_t>(fail());
    int16_t result = 0;
    if (!FlushFileBuffers(writer)) result = static_cast<int16_t>(fail());
    CloseHandle(writer);
    return result;
  }

  // No write-behind hint on this host: the sync does all.
  int16_t start_sync(int32_t, int64_t, int64_t) override {
    return static_cast<int16_t>(fail_with(ENOSYS));
  }

  int16_t close(int32_t handle) override {
    HANDLE host = table.take(handle);
    if (host == INVALID_HANDLE_VALUE)
      return static_cast<int16_t>(fail_with(EBADF));
    if (!CloseHandle(host)) return static_cast<int16_t>(fail());
    return 0;
  }

  // Where the host has it, the POSIX-semantics rename replaces the name
  // even while others hold the old file open. Else MoveFileEx replaces it
  // when nobody does; when someone does (a run waiting for the lock, a
  // reader), the old file is first renamed aside, which every open allows
  // (they all share deleting), the new one takes the name, and the old one
  // is removed, to vanish when its last holder closes it.
  int16_t rename(const char* from, const char* to) override {
    std::wstring wide_from = pwin_wide_path(from);
    std::wstring wide_to = pwin_wide_path(to);
    if (!asides_of(wide_to).empty()) {
      REPLACE_GUARD_TYPE no_replace_between(wide_to);
      settle_asides(wide_to);
    }
    if (posix_rename(wide_from, wide_to)) return 0;
    constexpr DWORD replace =
        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), replace)) return 0;
    DWORD refused = GetLastError();
    if (refused != ERROR_ACCESS_DENIED && refused != ERROR_SHARING_VIOLATION) {
      return static_cast<int16_t>(fail());
    }
    if (GetFileAttributesW(wide_to.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      SetLastError(refused);
      return static_cast<int16_t>(fail());
    }
    REPLACE_GUARD_TYPE no_reader_between(wide_to);
    std::wstring aside = aside_name(wide_to);
    if (!MoveFileExW(wide_to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return static_cast<int16_t>(fail());
    }
    if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
      int32_t result = fail();
      MoveFileExW(aside.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH);
      return static_cast<int16_t>(result);
    }
    DeleteFileW(aside.c_str());
    return 0;
  }

  // A host that lacks the POSIX-semantics rename says so at the first try;
  // the later renames of the run go straight to the ways that follow, which
  // are sound wherever it is missing.
  static bool posix_rename(const std::wstring& from, const std::wstring& to) {
    static std::atomic<bool> missing{false};
    if (missing) return false;
    HANDLE source = CreateFileW(
        from.c_str(), DELETE | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    size_t name_bytes = to.size() * sizeof(wchar_t);
    struct RENAME_INFO_TYPE {
      DWORD flags;
      HANDLE root;
      DWORD name_length;
      WCHAR name[1];
    };
    std::vector<char> info(sizeof(RENAME_INFO_TYPE) + name_bytes);
    auto* rename_info = reinterpret_cast<RENAME_INFO_TYPE*>(info.data());
    rename_info->flags = rename_replace_if_exists | rename_posix_semantics;
    rename_info->root = nullptr;
    rename_info->name_length = static_cast<DWORD>(name_bytes);
    to.copy(rename_info->name, to.size());
    rename_info->name[to.size()] = L'\0';
    BOOL renamed = SetFileInformationByHandle(
        source, static_cast<FILE_INFO_BY_HANDLE_CLASS>(rename_info_ex_class),
        info.data(), static_cast<DWORD>(info.size()));
    DWORD refused = renamed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(source);
    if (refused == ERROR_CALL_NOT_IMPLEMENTED ||
        refused == ERROR_INVALID_PARAMETER || refused == ERROR_NOT_SUPPORTED ||
        refused == ERROR_INVALID_FUNCTION) {
      missing = true;
    }
    return renamed != 0;
  }

  int16_t link(const char* from, const char* to) override {
    if (!CreateHardLinkW(pwin_wide_path(to).c_str(),
                         pwin_wide_path(from).c_str(), nullptr)) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t remove(const char* path) override {
    if (!DeleteFileW(pwin_wide_path(path).c_str())) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t make_dir(const char* path) override {
    if (!CreateDirectoryW(pwin_wide_path(path).c_str(), nullptr)) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  // A directory cannot be flushed on this host: its file system journals
  // its entries, and a rename written through is on the disk at its end.
  int16_t sync_dir(const char* dir) override {
    DWORD attributes = GetFileAttributesW(pwin_wide_path(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return static_cast<int16_t>(fail());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return static_cast<int16_t>(fail_with(ENOTDIR));
    }
    return 0;
  }

  int16_t list_dir(const char* dir, std::vector<std::string>& names) override {
    names.clear();
    std::string pattern = dir;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') {
      pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAW found{};
    HANDLE search =
        FindFirstFileW(pwin_wide_path(pattern.c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
      return static_cast<int16_t>(fail());
    }
    do {
      std::string name = pwin_utf8(found.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
      SetLastError(ended);
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  // The status through a handle opened for no access at all, which every
  // sharing allows.
  int16_t status(const char* path, bool follow,
                 PFILE_STATUS_TYPE& found) override {
    // A device is told apart without opening it.
    if (pwin_is_device_name(path)) {
      found = PFILE_STATUS_TYPE{};
      found.kind = PATH_OTHER;
      return 0;
    }
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                  (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE host = CreateFileW(pwin_wide_path(path).c_str(), 0, share_all,
                              nullptr, OPEN_EXISTING, flags, nullptr);
    if (host == INVALID_HANDLE_VALUE) return static_cast<int16_t>(fail());
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL known = GetFileInformationByHandle(host, &info);
    DWORD type = GetFileType(host);
    if (!known) {
      int32_t result = fail();
      CloseHandle(host);
      return static_cast<int16_t>(result);
    }
    CloseHandle(host);
    DWORD attributes = info.dwFileAttributes;
    found.kind = (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                     ? PATH_LINK
                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_DIRECTORY
                 : type == FILE_TYPE_DISK                  ? PATH_FILE
                                                           : PATH_OTHER;
    found.size = static_cast<int64_t>(
        (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    found.mode = mode_of(attributes);
    found.device = info.dwVolumeSerialNumber;
    found.inode =
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    found.links = static_cast<int64_t>(info.nNumberOfLinks);
    return 0;
  }

  // The host keeps one read-only attribute in place of the mode bits.
  static int32_t mode_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0777;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  }

  int16_t change_dir(const char* path) override {
    if (!SetCurrentDirectoryW(pwin_wide_path(path).c_str())) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t current_dir(std::string& path) override {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring wide(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, wide.data());
    if (length == 0 || length >= needed) {
      path.clear();
      return static_cast<int16_t>(fail());
    }
    wide.resize(length);
    path = pwin_utf8(wide.c_str());
    return 0;
  }

  PATH_KIND_TYPE kind(const char* path) override {
    DWORD attributes = GetFileAttributesW(pwin_wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      fail();
      return PATH_MISSING;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PATH_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PATH_DIRECTORY;
    if (pwin_is_device_name(path)) return PATH_OTHER;
    return PATH_FILE;
  }

  int32_t get_mode(const char* path) override {
    DWORD attributes = GetFileAttributesW(pwin_wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
    return mode_of(attributes);
  }

  // Only the owner's write bit has a home: the read-only attribute.
  int16_t set_mode(int32_t handle, int32_t mode) override {
    FILE_BASIC_INFO info{};
    HANDLE host = table.get(handle);
    if (!GetFileInformationByHandleEx(host, FileBasicInfo, &info,
                                      sizeof info)) {
      return static_cast<int16_t>(fail());
    }
    DWORD attributes =
        info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if ((mode & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == info.FileAttributes) return 0;
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(host, FileBasicInfo, &info, sizeof info)) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  // A new file takes the owner and the rights of the directory it is made
  // in, so there is nothing to carry over: every file reads as the same
  // owner, and setting it changes nothing.
  int16_t get_owner(const char* path, int64_t& owner, int64_t& group) override {
    if (GetFileAttributesW(pwin_wide_path(path).c_str()) ==
        INVALID_FILE_ATTRIBUTES) {
      return static_cast<int16_t>(fail());
    }
    owner = 0;
    group = 0;
    return 0;
  }

  int16_t set_owner(int32_t, int64_t, int64_t) override { return 0; }

  int16_t lock_host(int32_t handle, bool exclusive, bool wait) {
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                  (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(table.get(handle), flags, 0, 1, 0, &at)) return 0;
    DWORD refused = GetLastError();
    if (!wait &&
        (refused == ERROR_LOCK_VIOLATION || refused == ERROR_IO_PENDING)) {
      return 1;
    }
    return static_cast<int16_t>(fail());
  }

  int16_t lock(int32_t handle, bool exclusive) override {
    return lock_host(handle, exclusive, true);
  }

  int16_t try_lock(int32_t handle, bool exclusive) override {
    return lock_host(handle, exclusive, false);
  }

  // The volume and the file's index stand for the device and the inode.
  int16_t same_file(int32_t handle, const char* path) override {
    BY_HANDLE_FILE_INFORMATION open_info{};
    if (!GetFileInformationByHandle(table.get(handle), &open_info)) return 0;
    if (pwin_is_device_name(path)) return 0;
    HANDLE named =
        CreateFileW(pwin_wide_path(path).c_str(), 0, share_all, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION named_info{};
    BOOL known = GetFileInformationByHandle(named, &named_info);
    CloseHandle(named);
    if (!known) return 0;
    return open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
                   open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
                   open_info.nFileIndexLow == named_info.nFileIndexLow
               ? 1
               : 0;
  }

  // Links are not followed by hand on this host: its own calls resolve them.
  int16_t link_target(const char*, std::string&) override {
    return static_cast<int16_t>(fail_with(EINVAL));
  }

  int last_error() override { return saved_error; }
  bool last_open_not_regular() override { return not_regular; }
};

HOST_FILE_OPS_TYPE host_ops;

}  // namespace

PFILE_OPS_TYPE* pfile_host_ops() {
  return &host_ops;
}

int16_t pfile_read_standard_input(std::string& bytes, int64_t limit) {
  bytes.clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
      DWORD why = GetLastError();
      return why == ERROR_BROKEN_PIPE || why == ERROR_HANDLE_EOF ? 0 : -1;
    }
    if (got == 0) return 0;
    if (static_cast<int64_t>(bytes.size()) + got > limit) return 1;
    bytes.append(buffer.data(), got);
  }
}
