/*
 * Either calls the registered runner in this process or rebuilds the command line and hands it to
 * the server program; without a runner, a closed standard output stops it first.
 */
#include "game/rsctool/rscservecmd.h"

#include <string>
#include <vector>

#include "platform/pexec.h"
#include "platform/psystem.h"

namespace {

constexpr const char* server_program = "rsctool-serve";

int (*serve_runner)(const RSCTOOL_ARGS_TYPE& args) = nullptr;

}  // namespace

void set_serve_runner(int (*runner)(const RSCTOOL_ARGS_TYPE& args)) {
  serve_runner = runner;
}

int run_serve(const RSCTOOL_ARGS_TYPE& args) {
  // A runner gets args untouched and its status is returned as it is, so the output check below
  // does not apply to it.
  if (serve_runner != nullptr) return serve_runner(args);
  // The server gets standard output as the null device that stands in for
  // a closed one, and could not tell; nobody would learn its address.
  if (psys_output_was_closed()) {
    report("%s", serve_no_address_message);
    return exit_failure;
  }
  // The first word becomes the new program's argv[0].
  std::vector<std::string> words = {server_program, "--file", args.file_name,
                                    "serve"};
  if (args.has(OPT_PORT)) {
    words.insert(words.end(), {"--port", std::to_string(args.port)});
  }
  if (args.has(OPT_BIND)) words.insert(words.end(), {"--bind", args.bind});
  if (args.has(OPT_NO_OPEN)) words.push_back("--no-open");
  if (args.has(OPT_LOG)) words.push_back("--log");
  std::vector<char*> argv;
  // These pointers lead into words, so it must not grow or change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Comes back only on failure, hence no success path below.
  pexec_beside(server_program, argv.data());
  int error = psys_errno();
  report("cannot start %s: %s", server_program,
         error >= 0 && error < psys_error_count()
             ? psys_error_text(static_cast<int16_t>(error))
             : "unknown error");
  return exit_failure;
}
