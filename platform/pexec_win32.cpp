#include "platform/pexec.h"

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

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

namespace {

// A pipe whose one end the child inherits: the other stays this process's
// alone, so that the child never holds it open (its input would then never
// end, or its output never be seen to).
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return false;
  return SetHandleInformation(child_reads ? write_end : read_end,
                              HANDLE_FLAG_INHERIT, 0) != 0;
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

// Reads the pipe to its end (the child's end of it closed).
void drain(HANDLE pipe, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into->append(buffer, got);
  }
}

}  // namespace

// The outputs are read on threads of their own while this one writes the
// input, so that neither side waits for the other; a child that ends
// without reading all of its input fails the next write, which ends it.
int16_t pexec_run(const std::string& program,
                  const std::vector<std::string>& args,
                  const std::optional<std::string>& input,
                  const std::string& dir, PEXEC_RUN_TYPE& result) {
  result = PEXEC_RUN_TYPE{};
  std::wstring application = pwin_wide_path(program.c_str());
  std::wstring line;
  append_argument(line, pwin_wide(program.c_str()));
  for (const std::string& arg : args) {
    append_argument(line, pwin_wide(arg.c_str()));
  }
  std::wstring directory = dir.empty() ? L"" : pwin_wide_path(dir.c_str());

  HANDLE in_read = nullptr, in_write = nullptr;
  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  auto close_every = [&] {
    for (HANDLE* handle :
         {&in_read, &in_write, &out_read, &out_write, &err_read, &err_write}) {
      close_handle(*handle);
    }
  };
  if ((input && !make_pipe(in_read, in_write, true)) ||
      !make_pipe(out_read, out_write, false) ||
      !make_pipe(err_read, err_write, false)) {
    DWORD error = GetLastError();
    close_every();
    errno = pwin_errno_of(error);
    return -1;
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in_read;
  start.hStdOutput = out_write;
  start.hStdError = err_write;
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessW(
      application.c_str(), line.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT, nullptr,
      directory.empty() ? nullptr : directory.c_str(), &start, &child);
  DWORD start_error = GetLastError();
  close_handle(in_read);
  close_handle(out_write);
  close_handle(err_write);
  if (!started) {
    close_every();
    errno = pwin_errno_of(start_error);
    return -1;
  }
  CloseHandle(child.hThread);

  std::thread out_reader(drain, out_read, &result.out);
  std::thread err_reader(drain, err_read, &result.err);
  if (input) {
    size_t written = 0;
    while (written < input->size()) {
      DWORD chunk = static_cast<DWORD>(
          std::min<size_t>(input->size() - written, size_t{1} << 20));
      DWORD put = 0;
      if (!WriteFile(in_write, input->data() + written, chunk, &put, nullptr)) {
        break;
      }
      written += put;
    }
    close_handle(in_write);
  }
  out_reader.join();
  err_reader.join();
  close_every();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  result.status = static_cast<int>(status);
  return 0;
}

// The run-time's system() runs the command through cmd and returns its
// exit code itself.
int pexec_shell(const char* command) {
  return std::system(command);
}
