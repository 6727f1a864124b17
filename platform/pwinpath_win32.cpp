/*
 * Converts text between UTF-8 and the host's UTF-16 and maps host errors to errno values. Both
 * conversions call the host twice, first for the size and then for the text, and give an empty
 * string when the size call fails. The path form builds on the plain one and asks the host for a
 * full path only when the length calls for it.
 */
#include "platform/pwinpath.h"

#include <windows.h>

#include <cerrno>

namespace {

// The plain calls take paths of fewer than MAX_PATH units; a longer one
// goes to the host as a full path behind "\\?\", which the host takes
// as it is (so it must hold no slash and no "." or "..").
constexpr size_t plain_path_limit = MAX_PATH - 12;

}  // namespace

std::wstring pwin_wide(const char* utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  // The input length of -1 makes the host count the terminating zero too: "abc" gives 4, of which
  // 3 stay.
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

std::wstring pwin_wide_path(const char* utf8_path) {
  std::wstring wide = pwin_wide(utf8_path);
  for (wchar_t& unit : wide) {
    if (unit == L'/') unit = L'\\';
  }
  // With MAX_PATH at 260, 247 units pass unchanged and 248 do not. A second prefix would spoil a
  // path that has one.
  if (wide.size() < plain_path_limit || wide.rfind(L"\\\\?\\", 0) == 0) {
    return wide;
  }
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // Success returns the length without the zero, so a value of needed or more means the buffer no
  // longer fits, as after a change of directory between the calls.
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  // "\\server\share\f" becomes "\\?\UNC\server\share\f", its own two backslashes dropped.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string pwin_utf8(const wchar_t* wide) {
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr,
                      nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

int pwin_errno_of(unsigned long host_error) {
  switch (host_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    default:
      return EIO;
  }
}
