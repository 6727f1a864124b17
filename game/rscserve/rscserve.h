#ifndef GAME_RSCSERVE_RSCSERVE_H
#define GAME_RSCSERVE_RSCSERVE_H

#include <cstdint>
#include <memory>
#include <string>

#include "game/rsclib/rscedit.h"
#include "game/rscserve/rscapi.h"
#include "game/rsctool/rsccommand.h"

// The editor in the browser: an HTTP server for one editing session, with
// the page compiled into the program. This is the one module that uses the
// HTTP library (which brings the host's socket headers with it), and it is
// linked into rsctool-serve only (rscservecmd.h says why). It only adapts
// the library's requests and responses: every request is judged first by
// rscguard.h's checks, and the API's paths are answered by rscapi.h.
//
// The responses forbid framing, sniffing and any script, style or
// connection that is not the server's own. Failures of the library inside a
// request are caught here and answered with 500; none leaves the server.

struct SERVE_OPTIONS_TYPE {
  std::string bind = "127.0.0.1";
  int32_t port = 0;  // 0: any free port
};

class EDITOR_SERVER_TYPE {
 public:
  // The session must outlive the server; the server serialises every use
  // of it.
  EDITOR_SERVER_TYPE(EDIT_SESSION_TYPE& session, std::string token);
  ~EDITOR_SERVER_TYPE();
  EDITOR_SERVER_TYPE(const EDITOR_SERVER_TYPE&) = delete;
  EDITOR_SERVER_TYPE& operator=(const EDITOR_SERVER_TYPE&) = delete;

  // Binds the listening socket; false with the reason.
  bool bind(const SERVE_OPTIONS_TYPE& options, std::string& error);
  int32_t port() const;
  // The address to open: http://HOST:PORT/?token=TOKEN.
  std::string address() const;
  // Serves until stop is called (from another thread); requests under way
  // are finished first.
  void run();
  void stop();

 private:
  struct IMPL_TYPE;
  std::unique_ptr<IMPL_TYPE> impl;
};

// The serve command in rsctool-serve: reads the file, prints the address
// with its token, opens it in the browser when a display is there (not with
// --no-open), and serves until SIGINT, SIGTERM or SIGHUP, finishing the
// requests under way. exit_success after such a stop; exit_failure when the
// file cannot be read or the port not bound.
int run_editor_server(const RSCTOOL_ARGS_TYPE& args);

#endif
