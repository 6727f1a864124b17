#ifndef PLATFORM_PSYSTEM_H
#define PLATFORM_PSYSTEM_H

#include <cstdint>

// The host's clock, heap figure, exit path and error numbers.

struct PDATE_TYPE {
  int16_t day;    // 1..31
  int16_t month;  // 1..12
  int16_t year;   // four digits
};

struct PTIME_TYPE {
  int16_t hour;        // 0..23
  int16_t minute;      // 0..59
  int16_t second;      // 0..59
  int16_t hundredths;  // 0..99
};

void psys_date(PDATE_TYPE* date);
void psys_time(PTIME_TYPE* time);
// How far the local time is ahead of UTC now, in minutes (negative west of
// Greenwich); 0 with a fixed clock.
int32_t psys_utc_offset_minutes();

// Tests only: a fixed clock in place of the host's; null restores it.
struct PCLOCK_TYPE {
  PDATE_TYPE date;
  PTIME_TYPE time;
};
void set_psys_clock(const PCLOCK_TYPE* clock);

// A clock for timing work: microseconds from a start of the host's choosing,
// never going back, and cheap enough to read around every small piece of
// work (no system call where the host can help it).
int64_t psys_elapsed_microseconds();
// Tests only: a clock that moves on by step microseconds at each reading, in
// place of the host's; 0 restores it.
void set_psys_elapsed_step(int64_t step);

// Free memory in bytes, as far as the host tells it; at most 2^32 - 1.
uint32_t psys_free_memory();

// Sleeps for about the given time (longer when the host is busy).
void psys_sleep_milliseconds(int32_t milliseconds);

// Registers a handler for the normal exit path.
void psys_at_exit(void (*handler)());
// Ends the program through the normal exit path: handlers run, streams are
// flushed.
[[noreturn]] void psys_exit(int status);

// Start-up protections against the surroundings a program is started in;
// call first thing in main. Descriptors 0, 1 and 2 that are closed are opened
// on the null device, so that no file opened later becomes the keyboard or
// the screen. SIGPIPE and SIGXFSZ are ignored, so a write to a closed pipe
// or past the file-size limit fails as a write instead of ending the
// program. Every other signal whose default action ends the program
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGABRT, the
// faults, the real-time signals; SIGKILL and SIGSTOP cannot be caught)
// removes the path given to psys_remove_on_signal and then ends the program
// as the signal would have; one that was ignored, or already had a handler,
// when the program started keeps what it had.
void psys_protect_process();
// Whether psys_protect_process found standard output closed (it is then the
// null device): what a program prints there reaches no one.
bool psys_output_was_closed();
// The program's arguments in UTF-8: on a host that hands main its
// arguments in another encoding, argc and argv are replaced by the host's
// own (static storage, for the life of the program); elsewhere unchanged.
void psys_utf8_arguments(int& argc, char**& argv);
// The one host path that the ending signals remove before the program ends,
// copied (no heap is used, then or in the handler); null forgets it. A path
// of 4096 bytes or more is not kept. A relative path is taken from the
// current directory at the time of the signal.
void psys_remove_on_signal(const char* host_path);

// For a program that serves until it is told to stop. psys_hold_stop_signals
// blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread started after it, so that no worker is interrupted or ended by one
// while it holds the file half written. psys_wait_for_stop then waits in the
// calling thread for one of them, unblocks them there again (a second one
// ends the program as psys_protect_process set it up) and returns its number.
// One that was ignored at start-up stays ignored and is not waited for.
void psys_hold_stop_signals();
int psys_wait_for_stop();

// Defers every ending signal sent from outside (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGALRM, ...; not the faults) in the calling thread for
// the few steps that must finish once begun (the renames that put a new file
// and its backup in place): one that arrives meanwhile takes effect when the
// last deferral ends. Deferrals nest; each psys_defer_stop_signals is matched
// by one psys_resume_stop_signals.
void psys_defer_stop_signals();
void psys_resume_stop_signals();

// One deferral for a scope; release ends it early and hold takes it again.
class PSYS_STOP_DEFERRAL_TYPE {
 public:
  PSYS_STOP_DEFERRAL_TYPE() { hold(); }
  ~PSYS_STOP_DEFERRAL_TYPE() { release(); }
  PSYS_STOP_DEFERRAL_TYPE(const PSYS_STOP_DEFERRAL_TYPE&) = delete;
  PSYS_STOP_DEFERRAL_TYPE& operator=(const PSYS_STOP_DEFERRAL_TYPE&) = delete;
  void hold() {
    if (!held) psys_defer_stop_signals();
    held = true;
  }
  void release() {
    if (held) psys_resume_stop_signals();
    held = false;
  }

 private:
  bool held = false;
};
// The host's errno, and its table of system error texts.
int psys_errno();
int16_t psys_error_count();
// The text of error n for 0 <= n < psys_error_count().
const char* psys_error_text(int16_t n);

#endif
