#ifndef PLATFORM_PEXEC_H
#define PLATFORM_PEXEC_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Handing the run over to a sibling program: the one of that name in the
// directory of the running program (as the host tells its path, links
// resolved), so that an installed program finds its helper wherever both
// were installed, and never one of the same name on PATH. The name is
// given without an extension; on Windows the sibling's is ".exe".

// Replaces the running program with the sibling, given argv (argv[0] first,
// null-terminated) and the same environment and open files. Returns only
// when that fails: -1, with the host's error number in psys_errno().
int16_t pexec_beside(const char* program, char* const* argv);

// Opens the local file in the user's browser and returns at once, the
// browser left running on its own: through the desktop's opener found on
// PATH (xdg-open, given the name as its one argument, no shell, its
// standard streams on the null device) on POSIX, through the shell's own
// call on Windows. Returns 0 once it is started, or -1 with the host's
// error number in psys_errno() when it cannot be.
int16_t pexec_open_in_browser(const char* file);

// Whether the session has a desktop a browser could open on: a display
// named in DISPLAY or WAYLAND_DISPLAY on POSIX; always on Windows, where
// the shell's call says itself when it cannot.
bool pexec_has_desktop();

// The folder for a file handed to the browser, with no separator at its
// end: TMPDIR, or /tmp, on POSIX; the user's own temporary folder on
// Windows.
std::string pexec_browser_file_dir();

// Running a program to its end, as the tests run the built programs:
// started with an argument vector, no shell between, so no argument needs
// quoting by the caller and none is read as the shell's syntax.
struct PEXEC_RUN_TYPE {
  int status = -1;  // the exit status; -1 for a run ended by a signal
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

// Runs program (a path, never looked up on PATH) with args after it in its
// argv, in dir unless that is empty, and waits for its end. Its standard
// input is a pipe that gives input and then its end, or, without input, no
// open stream at all; its standard output and error are read whole, both
// at once, so a program that fills one while the other waits never stalls.
// Returns 0 with the run in result, or -1 with the host's error number in
// psys_errno() when the program cannot be started.
int16_t pexec_run(const std::string& program,
                  const std::vector<std::string>& args,
                  const std::optional<std::string>& input,
                  const std::string& dir, PEXEC_RUN_TYPE& result);

// Runs a command line through the host's shell (sh on POSIX, cmd on
// Windows), its streams this process's own: the command's exit status, or
// -1 when it was ended by a signal or could not be run.
int pexec_shell(const char* command);

#endif
