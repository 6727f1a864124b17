#include "testsupport/testrun.h"

#include <cstdlib>
#include <utility>

#include "game/rsctool/rsctool.h"
#include "platform/pconsole.h"
#include "testsupport/testsupport.h"

MAIN_RUN_TYPE run_main(MAIN_FUNCTION_TYPE main_function,
                       const std::string& program,
                       std::vector<std::string> args, const std::string& keys) {
  std::string name = program;
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string key_text = keys;
  set_console_keys(&key_text);
  int status;
  std::string out;
  {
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

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
#ifdef _WIN32
  // The host's system() returns the command's own exit code.
  return status;
#else
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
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
