#ifndef GAME_RSCSERVE_RSCSERVE_H
#define GAME_RSCSERVE_RSCSERVE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/rsclib/rscedit.h"
#include "game/rsctool/rsccommand.h"

// The editor in the browser: an HTTP server for one editing session, with
// the page compiled into the program. This is the one module that uses the
// HTTP library (which brings the host's socket headers with it), and it is
// linked into rsctool-serve only (rscservecmd.h says why).
//
// A local server is reachable by every page the user's browser opens, so
// every request is checked before it is routed:
//   - the Host header must be one of the server's own names with its port
//     (a page of another site that rebinds its name to 127.0.0.1 sends its
//     own name): 403;
//   - the token: the printed address carries it once (/?token=...), which
//     sets it as a cookie (HttpOnly, SameSite=Strict, named by the port)
//     and sends the browser on to "/"; every other request must carry the
//     cookie: 403;
//   - a request that changes anything is a POST with a JSON body and an
//     Origin header naming the server itself: 403 for another origin, 415
//     for another body type, 411 for a body without a length (chunked), 413
//     for a body over the cap, 400 for a body
//     that is no JSON or not the JSON asked for;
//   - the responses forbid framing, sniffing and any script, style or
//     connection that is not the server's own.
// No request names a file: the session's resource file is the only one read
// or written, and it is written only through the session's Save.
//
// Failures of the library inside a request are caught here and answered
// with 500; none leaves the server.

// The largest request body taken: the longest text in its lossless form,
// escaped as JSON, fits with room to spare.
constexpr size_t serve_max_body = 1 << 20;

struct SERVE_OPTIONS_TYPE {
  std::string bind = "127.0.0.1";
  int32_t port = 0;  // 0: any free port
};

// The Host header values a server listening on bind:port answers to:
// "localhost", "127.0.0.1" and "[::1]" with the port, and the bound address
// itself when it is neither a wildcard nor one of those.
std::vector<std::string> serve_allowed_hosts(const std::string& bind,
                                             int32_t port);
// Whether a header value is one of them (names compared without regard to
// case, as hosts are).
bool serve_host_allowed(const std::string& host,
                        const std::vector<std::string>& allowed);
// Whether an Origin header is "http://" and one of the allowed hosts.
bool serve_origin_allowed(const std::string& origin,
                          const std::vector<std::string>& allowed);
// Whether the bound address is a loopback one, so that only this machine
// can reach the server.
bool serve_is_loopback(const std::string& bind);
// A fresh random token of 64 hex digits.
std::string serve_new_token();

// The answer to the page's list of every text: each entry's index, size and
// the start of its text from its first bytes (and the pending additions),
// as JSON.
std::string serve_texts_json(const EDIT_SESSION_TYPE& session);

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
