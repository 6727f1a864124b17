#include "platform/pexec.h"

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <cerrno>
#include <string>

#include "platform/pwinpath.h"

namespace {

// One argument as the host's command-line parser reads it back: quoted
// when it holds a space, a tab or a quote or is empty, each quote and the
// backslashes before it escaped.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() &&
      argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    if (unit == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += unit;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

// The host cannot replace a running program, so the sibling runs as a
// child that shares the console and the standard streams, and this one
// waits and ends with its status: whoever started the run still waits for
// its whole length.
int16_t pexec_beside(const char* program, char* const* argv) {
  std::wstring self(32768, L'\0');
  DWORD length =
      GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) {
    errno = length == 0 ? pwin_errno_of(GetLastError()) : ENAMETOOLONG;
    return -1;
  }
  self.resize(length);
  // The host's programs are named with their extension, which
  // CreateProcessW adds to none it is given.
  std::wstring sibling = self.substr(0, self.find_last_of(L"\\/") + 1) +
                         pwin_wide(program) + L".exe";
  std::wstring line;
  for (char* const* argument = argv; *argument != nullptr; ++argument) {
    append_argument(line, pwin_wide(*argument));
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(sibling.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &start, &child)) {
    errno = pwin_errno_of(GetLastError());
    return -1;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  ExitProcess(status);
}

// The shell opens the file with the program the user chose for its kind,
// and returns once it is started; a value above 32 is its success. The
// shell's library is loaded only here: imported, it would be loaded with
// every run of every program, and under Wine that alone costs tens of
// milliseconds of each start.
int16_t pexec_open_in_browser(const char* file) {
  std::wstring wide = pwin_wide_path(file);
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  auto execute = shell == nullptr
                     ? nullptr
                     : reinterpret_cast<decltype(&ShellExecuteW)>(
                           reinterpret_cast<void (*)()>(
                               GetProcAddress(shell, "ShellExecuteW")));
  if (execute == nullptr) {
    errno = pwin_errno_of(GetLastError());
    return -1;
  }
  HINSTANCE started =
      execute(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(started) <= 32) {
    errno = pwin_errno_of(GetLastError());
    return -1;
  }
  return 0;
}

bool pexec_has_desktop() {
  return true;
}

std::string pexec_browser_file_dir() {
  std::wstring dir(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
  if (length == 0 || length >= dir.size()) return ".";
  dir.resize(length);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
  return pwin_utf8(dir.c_str());
}
