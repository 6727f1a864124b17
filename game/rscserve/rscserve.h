#ifndef GAME_RSCSERVE_RSCSERVE_H
#define GAME_RSCSERVE_RSCSERVE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "game/rsclib/rscedit.h"
#include "game/rscserve/rscapi.h"
#include "game/rsctool/rsccommand.h"

// The editor in the browser: an HTTP server for its pages, with the page
// compiled into the program. This is the one module that uses the HTTP
// library (Boost's Beast and Asio, which bring the host's socket headers
// with them), and it is linked into rsctool-serve only (rscservecmd.h says
// why). It only reads requests off the wire and writes answers: every
// request's header is judged first by rscguard.h's checks, before a byte of
// its body is read, and the router of rscroute.h answers it.
//
// One I/O thread serves every connection, so an idle or slow one costs a
// socket, never a thread; a request's header and body must arrive within a
// total deadline of 10 seconds, and at most 512 connections are open at once
// (a new one beyond that is closed at once). The pages' requests run on two
// small pools, one for the quick ones and one for those that may take long.
//
// The responses forbid framing, sniffing and any script, style or
// connection that is not the server's own. Failures of the library inside a
// request are caught here and answered with 500; none leaves the server.

struct SERVE_OPTIONS_TYPE {
  std::string bind = "127.0.0.1";
  int32_t port = 0;  // 0: any free port
};

// The server gives each page a session of its own (rscedit.h), made when
// the page trades a start code for it (rscguard.h); pages share nothing
// but the file and, while they read the same bytes of it, one snapshot. Reads
// of a page run side by side and never wait for the file's lock, another page
// or another find; a Save waits a few seconds at most for another program's
// lock.
class EDITOR_SERVER_TYPE {
 public:
  explicit EDITOR_SERVER_TYPE(std::string file_name);
  ~EDITOR_SERVER_TYPE();
  EDITOR_SERVER_TYPE(const EDITOR_SERVER_TYPE&) = delete;
  EDITOR_SERVER_TYPE& operator=(const EDITOR_SERVER_TYPE&) = delete;

  // A session already read, for the first page to start while the file on
  // disk is still what it read.
  void keep_for_first_page(std::unique_ptr<EDIT_SESSION_TYPE> session);
  // Binds the listening socket; false with the reason.
  bool bind(const SERVE_OPTIONS_TYPE& options, std::string& error);
  int32_t port() const;
  // Makes the total deadline of a request's header and body shorter than
  // its 10 seconds (a longer one or none is ignored), for the tests.
  void shorten_request_deadline(int32_t deadline_ms);
  // A fresh address that starts one page, once (serve_address).
  std::string new_start_address();
  // The edits pending in all pages, and in how many pages they are.
  size_t unsaved_edits(size_t& pages) const;
  // Tells every page that the server stops (its state says so), and waits
  // until each page with pending edits has fetched them as a PO file
  // (/api/pending.po), or limit_ms has passed. The pages that did not.
  size_t tell_pages_of_stop(int32_t limit_ms);
  // Serves until stop is called (from another thread); requests under way
  // are finished first.
  void run();
  void stop();

  // The module's own: the I/O, the pools and the router.
  struct IMPL_TYPE;

 private:
  std::unique_ptr<IMPL_TYPE> impl;
};

// The serve command in rsctool-serve: reads the file, prints a start
// address, opens another in the browser when a display is there (not with
// --no-open), and serves until SIGINT, SIGTERM or SIGHUP, finishing the
// requests under way. exit_success after such a stop; exit_failure when the
// file cannot be read or the port not bound.
int run_editor_server(const RSCTOOL_ARGS_TYPE& args);

#endif
