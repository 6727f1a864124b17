#include "game/rsctool/rscservecmd.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "game/rsctool/rscedit.h"
#include "game/rsctool/rscserve.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"

namespace {

// Hands the address to the desktop's browser, without waiting for it. The
// address holds only digits, letters and ":/.?=", so quoting it suffices.
void open_in_browser(const std::string& address) {
  if (std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return;
  }
  std::string command = "xdg-open '" + address + "' >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) {
    report("could not start a browser; open the address above");
  }
}

}  // namespace

int run_serve(const RSCTOOL_ARGS_TYPE& args) {
  EDIT_SESSION_TYPE session(args.file_name);
  std::string error;
  if (!session.load(error)) {
    report("%s", error.c_str());
    return exit_failure;
  }
  EDITOR_SERVER_TYPE server(session, serve_new_token());
  SERVE_OPTIONS_TYPE options;
  options.bind = args.bind;
  options.port = args.port;
  if (!server.bind(options, error)) {
    report("%s", error.c_str());
    return exit_failure;
  }
  if (!serve_is_loopback(args.bind)) {
    report(
        "warning: listening on %s, not on loopback only: other machines can "
        "reach the editor, and anyone who has its address with the token can "
        "change the file",
        args.bind.c_str());
  }
  out_printf("Editing %s (%zu entries) at\n\n    %s\n\nPress Ctrl+C to stop.\n",
             args.file_name.c_str(), session.entries().size(),
             server.address().c_str());
  out_flush();
  // Before the signals are held, so that the browser does not inherit them
  // held.
  if (!args.has(OPT_NO_OPEN)) open_in_browser(server.address());
  // Before the server's threads start, so that each inherits the mask and
  // only the wait below takes the signal.
  psys_hold_stop_signals();
  std::thread serving([&server] { server.run(); });
  psys_wait_for_stop();
  server.stop();
  serving.join();
  size_t unsaved = session.pending().size();
  if (unsaved > 0) {
    report("warning: %zu %s not saved", unsaved,
           unsaved == 1 ? "edit was" : "edits were");
  }
  out_printf("Stopped.\n");
  return exit_success;
}
