/*
 * Runs programs for tests in two ways. run_main calls a main function inside this process, with
 * the console's keys and output swapped for strings, and run_rsctool adds a string for the error
 * lines; the swaps point at local variables, so they are undone before returning. run_program and
 * run_shell start real processes through the platform's own calls.
 */
#include "testsupport/testrun.h"

#include <utility>

#include "game/rsctool/rsctool.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

MAIN_RUN_TYPE run_main(MAIN_FUNCTION_TYPE main_function,
                       const std::string& program,
                       std::vector<std::string> args, const std::string& keys) {
  // argv needs writable characters that outlive the call, hence this copy and args taken by value.
  std::string name = program;
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  // C ends argv with a null pointer, which argc does not count: two args give argc 3 and four
  // pointers.
  argv.push_back(nullptr);
  std::string key_text = keys;
  set_console_keys(&key_text);
  int status;
  std::string out;
  {
    // The capture lasts for this block; its text is copied out before the destructor takes the
    // sink away.
    OUTPUT_CAPTURE_TYPE output;
    status = main_function(static_cast<int>(args.size()) + 1, argv.data());
    out = output.text();
  }
  set_console_keys(nullptr);
  return {status, out};
}

// The build hands both paths in; a build without them is broken, not a
// reason to look elsewhere.
RSCTOOL_RUN_TYPE run_rsctool(std::vector<std::string> args,
                             const std::string& keys) {
  std::string errors;
  set_rsctool_error_sink(&errors);
  MAIN_RUN_TYPE ran = run_main(rsctool_main, "rsctool", std::move(args), keys);
  set_rsctool_error_sink(nullptr);
  return {ran.status, ran.out, errors};
}

std::string quillon_program() {
  return QUILLON_PROGRAM;
}

std::string rsctool_program() {
  return RSCTOOL_PROGRAM;
}

PEXEC_RUN_TYPE run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& input,
                           const std::string& dir) {
  PEXEC_RUN_TYPE run;
  if (pexec_run(program, args, input, dir, run) != 0) {
    // Read before the message is built, since later calls could change the error number. A number
    // outside the known table is shown as digits.
    int error = psys_errno();
    run.status = -1;
    run.err = program + " could not be started: " +
              (error >= 0 && error < psys_error_count()
                   ? psys_error_text(static_cast<int16_t>(error))
                   : "error " + std::to_string(error));
  }
  return run;
}

int run_shell(const std::string& command) {
  return pexec_shell(command.c_str());
}

// The kernel lists every flock and every process blocked on one in
// /proc/locks, by device and inode; a blocked request is marked "->".
const char* const lock_wait_functions =
    "lock_lines() { grep \":$(stat -L -c %i \"$1\") \" /proc/locks; }\n"
    "wait_for() {\n"
    "  end=$(( $(date +%s) + 30 ))\n"
    "  until \"$@\"; do\n"
    "    [ \"$(date +%s)\" -lt \"$end\" ] || { echo \"timed out: $*\" >&2; "
    "return 1; }\n"
    "  done\n"
    "}\n"
    "held() { lock_lines \"$1\" | grep -qv -- '->'; }\n"
    "blocked() { lock_lines \"$1\" | grep -q -- '->'; }\n"
    "wait_locked() { wait_for held \"$1\"; }\n"
    "wait_lock_waiter() { wait_for blocked \"$1\"; }\n";
