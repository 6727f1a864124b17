#ifndef TESTSUPPORT_TESTRUN_H
#define TESTSUPPORT_TESTRUN_H

#include <optional>
#include <string>
#include <vector>

#include "platform/pexec.h"

// Running the programs from tests: a main called in this process on the
// in-memory disk, and the built programs run as real processes.

struct MAIN_RUN_TYPE {
  int status;
  std::string out;  // standard output as the library wrote it
};

using MAIN_FUNCTION_TYPE = int (*)(int argc, char** argv);

// Calls main_function with program and args as its argv and keys as its
// keyboard (each byte one key; then the end of input), and returns its
// status and what it printed. The keyboard is restored after.
MAIN_RUN_TYPE run_main(MAIN_FUNCTION_TYPE main_function,
                       const std::string& program,
                       std::vector<std::string> args,
                       const std::string& keys = "");

// rsctool's main called as run_main does, with the lines it reports on
// standard error caught apart.
struct RSCTOOL_RUN_TYPE {
  int status;
  std::string out;
  std::string err;
};
RSCTOOL_RUN_TYPE run_rsctool(std::vector<std::string> args,
                             const std::string& keys = "");

// The absolute paths of the programs this build made, so that a test never
// runs another program of the same name found on PATH.
std::string quillon_program();
std::string rsctool_program();

// Runs a built program as a process (platform/pexec.h), on every host:
// args as its arguments, no shell between; input on its standard input and
// then its end (by default an empty one, as from /dev/null), or no
// standard input at all with std::nullopt; in dir unless that is empty. A
// program that cannot be started gives status -1 and the reason in err.
PEXEC_RUN_TYPE run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& input = "",
                           const std::string& dir = "");

// Runs a command line through the shell, for the cases that need the
// shell's own pipes, FIFOs, limits or POSIX tools; the command's exit
// status, or -1 when it was ended by a signal or could not be run.
int run_shell(const std::string& command);

// Shell functions that order processes by the lock on a file instead of by
// time, for scripts run by run_shell (put this text first):
//   wait_locked FILE       returns once some process holds a lock on FILE
//   wait_lock_waiter FILE  returns once a process is blocked waiting for
//                          a lock on FILE
// Each fails after 30 seconds, so a broken test ends instead of hanging.
extern const char* const lock_wait_functions;

#endif
