#include "platform/psystem.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/pwinpath.h"

// The C run-time's split of the command line, which its public headers do
// not declare.
struct CRT_STARTUP_TYPE {
  int new_mode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments,
                              wchar_t*** environment, int expand_wildcards,
                              CRT_STARTUP_TYPE* startup);

namespace {

const PCLOCK_TYPE* fixed_clock = nullptr;

// The statuses of a run ended from outside, as a POSIX shell reports a run
// ended by SIGINT (Ctrl+C, Ctrl+Break) and SIGHUP (the console closed, the
// user logged off): a failure, never a success.
constexpr int status_interrupted = 130;
constexpr int status_hung_up = 129;

// The host's error texts, copied once into storage of their own while
// memory is surely there: the bug report reads them when the heap may be
// exhausted. The table runs up to the first number the run-time has no text
// of its own for.
constexpr int16_t max_error_texts = 512;
constexpr std::size_t error_text_size = 128;

struct ERROR_TABLE_TYPE {
  char texts[max_error_texts][error_text_size];
  int16_t count = 0;
};
ERROR_TABLE_TYPE error_texts;

const ERROR_TABLE_TYPE& error_table() {
  static const bool filled = [] {
    char unknown[error_text_size] = {};
    strerror_s(unknown, sizeof unknown, 1000000);
    for (int n = 0; n < max_error_texts; ++n) {
      char* slot = error_texts.texts[n];
      if (strerror_s(slot, error_text_size, n) != 0 ||
          (n > 0 && std::strcmp(slot, unknown) == 0)) {
        slot[0] = '\0';
        break;
      }
      error_texts.count = static_cast<int16_t>(n + 1);
    }
    return true;
  }();
  (void)filled;
  return error_texts;
}

const bool error_table_ready = (error_table(), true);

// The work file that an ending event removes, in the host's own form, made
// when it is named: the handler runs on a thread of its own at any moment.
constexpr std::size_t removal_path_size = 32768;
wchar_t removal_path[removal_path_size];
std::atomic<bool> removal_armed{false};

// Held by the thread in the steps that must finish once begun; the console
// handler takes it too, so an event that arrives meanwhile waits for their
// end. A critical section may be entered again by its holder, so deferrals
// nest.
CRITICAL_SECTION deferral;
std::atomic<bool> deferral_ready{false};

// A serving program waits for the request to stop instead of ending.
HANDLE stop_event = nullptr;
std::atomic<bool> stops_held{false};

void remove_work_file() {
  if (removal_armed) DeleteFileW(removal_path);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (stops_held && stop_event != nullptr) {
    SetEvent(stop_event);
    return TRUE;
  }
  if (deferral_ready) EnterCriticalSection(&deferral);
  remove_work_file();
  bool interrupted = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  ExitProcess(interrupted ? status_interrupted : status_hung_up);
}

// A crash leaves no work file either.
LONG WINAPI on_fault(EXCEPTION_POINTERS*) {
  remove_work_file();
  return EXCEPTION_CONTINUE_SEARCH;
}

bool output_was_closed = false;

// True when the standard stream had no file, which it now has on NUL.
bool open_if_closed(int descriptor, const char* mode, std::FILE* stream) {
  if (_get_osfhandle(descriptor) != -1) return false;
  std::FILE* reopened = std::freopen("NUL", mode, stream);
  (void)reopened;
  return true;
}

// Standard output drawn on a console understands the terminal's sequences
// only when asked to.
void enable_console_sequences() {
  constexpr DWORD virtual_terminal = 0x0004;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    SetConsoleMode(output, mode | virtual_terminal);
  }
}

}  // namespace

bool psys_output_was_closed() {
  return output_was_closed;
}

void psys_protect_process() {
  open_if_closed(0, "rb", stdin);
  output_was_closed = open_if_closed(1, "wb", stdout);
  open_if_closed(2, "wb", stderr);
  // The tools write their own line ends: the run-time's text mode would
  // turn every "\n" into CR LF and stop a read at a 0x1A byte.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // No dialog box waits for a person when a file or a disk fails.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  enable_console_sequences();
  if (!deferral_ready) {
    InitializeCriticalSection(&deferral);
    deferral_ready = true;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  SetUnhandledExceptionFilter(on_fault);
}

void psys_utf8_arguments(int& argc, char**& argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  // The run-time's own split of the wide command line, by the rules that
  // gave main its narrow one; the shell's split would load the shell's
  // library into every run.
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  CRT_STARTUP_TYPE startup{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) < 0 ||
      wide == nullptr) {
    return;
  }
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(pwin_utf8(wide[i]));
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

void psys_hold_stop_signals() {
  if (stop_event == nullptr)
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stops_held = true;
}

int psys_wait_for_stop() {
  constexpr int interrupt_number = 2;  // SIGINT's, which the callers expect
  if (stop_event != nullptr) WaitForSingleObject(stop_event, INFINITE);
  stops_held = false;
  return interrupt_number;
}

void psys_defer_stop_signals() {
  if (deferral_ready) EnterCriticalSection(&deferral);
}

void psys_resume_stop_signals() {
  if (deferral_ready) LeaveCriticalSection(&deferral);
}

void psys_remove_on_signal(const char* host_path) {
  removal_armed = false;
  if (host_path == nullptr) return;
  std::wstring wide = pwin_wide_path(host_path);
  if (wide.empty() || wide.size() >= removal_path_size) return;
  // Relative to the directory current now: the handler does not look it
  // up again.
  DWORD length =
      GetFullPathNameW(wide.c_str(), removal_path_size, removal_path, nullptr);
  if (length == 0 || length >= removal_path_size) return;
  removal_armed = true;
}

void psys_date(PDATE_TYPE* date) {
  if (fixed_clock != nullptr) {
    *date = fixed_clock->date;
    return;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  date->day = static_cast<int16_t>(now.wDay);
  date->month = static_cast<int16_t>(now.wMonth);
  date->year = static_cast<int16_t>(now.wYear);
}

void psys_time(PTIME_TYPE* time) {
  if (fixed_clock != nullptr) {
    *time = fixed_clock->time;
    return;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  time->hour = static_cast<int16_t>(now.wHour);
  time->minute = static_cast<int16_t>(now.wMinute);
  time->second = static_cast<int16_t>(now.wSecond);
  time->hundredths = static_cast<int16_t>(now.wMilliseconds / 10);
}

int32_t psys_utc_offset_minutes() {
  if (fixed_clock != nullptr) return 0;
  // The host gives the bias the other way round (UTC = local + bias), and
  // the part of it that summer time adds apart.
  TIME_ZONE_INFORMATION zone{};
  DWORD which = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (which == TIME_ZONE_ID_DAYLIGHT) {
    bias += zone.DaylightBias;
  } else if (which == TIME_ZONE_ID_STANDARD) {
    bias += zone.StandardBias;
  } else if (which == TIME_ZONE_ID_INVALID) {
    return 0;
  }
  return static_cast<int32_t>(-bias);
}

void set_psys_clock(const PCLOCK_TYPE* clock) {
  fixed_clock = clock;
}

uint32_t psys_free_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  constexpr unsigned long long limit = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(
      status.ullAvailPhys > limit ? limit : status.ullAvailPhys);
}

void psys_sleep_milliseconds(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  Sleep(static_cast<DWORD>(milliseconds));
}

int16_t psys_error_count() {
  (void)error_table_ready;
  return error_table().count;
}

const char* psys_error_text(int16_t n) {
  const ERROR_TABLE_TYPE& table = error_table();
  if (n < 0 || n >= table.count) return "";
  return table.texts[n];
}
