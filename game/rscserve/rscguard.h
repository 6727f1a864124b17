#ifndef GAME_RSCSERVE_RSCGUARD_H
#define GAME_RSCSERVE_RSCGUARD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The editor server's checks on every request, on plain values: the HTTP
// module hands each request's method, path and headers here before it
// routes the request, and answers as the verdict says.
//
// A local server is reachable by every page the user's browser opens, and
// by every program of every user of the machine, so every request is
// checked before it is routed:
//   - exactly one Host header (400 for more), one of the server's own names
//     with its port (a page of another site that rebinds its name to
//     127.0.0.1 sends its own name): 403;
//   - only GET, HEAD and POST are served: 405 for any other method, the
//     CORS preflight (OPTIONS) included, so no page of another origin may
//     send the session's header;
//   - a body longer than serve_max_body is refused (413) on its length,
//     before a byte of it is read;
//   - the page and its files need no credential, as they hold none. Every
//     API request but /api/start names its page's session by the secret
//     in serve_session_header, which only the page's own script sends (no
//     cookie: a browser would send one to every port of the host): 403
//     without a live one. /api/start trades a one-use start code (in its
//     body) for a fresh session, so that the address printed or opened,
//     kept in a browser's history, is good for nothing once it was used;
//   - a POST comes with an Origin header naming the server itself: 403 for
//     another origin; 411 for a body without a length (none, or chunked);
//     415 unless its media type is application/json (parameters allowed).
// A body that is no JSON or not the JSON asked for is the API's to refuse
// (rscapi.h).

// The largest request body taken: the longest text in its lossless form,
// escaped as JSON, fits with room to spare.
constexpr size_t serve_max_body = 1 << 20;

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
// A fresh random secret of 64 hex digits, for a session or a start code.
std::string serve_new_token();
// The address that starts a page: http://HOST:PORT/?start=CODE, with
// 127.0.0.1 for a wildcard bind and an IPv6 address in brackets.
std::string serve_address(const std::string& bind, int32_t port,
                          const std::string& start_code);
// Whether a Content-Type is application/json, with or without parameters
// (compared without regard to case, as media types are).
bool serve_is_json_type(const std::string& content_type);

// Whether a secret given is the one kept, in the same time wherever the
// two differ, so that a secret cannot be guessed a digit at a time.
bool serve_same_secret(const std::string& given, const std::string& secret);

// The request header that carries a page's session secret.
constexpr const char* serve_session_header = "X-Rsctool-Session";
// The one API path that takes no session: it makes one.
constexpr const char* serve_start_path = "/api/start";

// What the server knows of itself once it is bound.
struct SERVE_GUARD_TYPE {
  std::vector<std::string> allowed;  // serve_allowed_hosts
  int32_t port = 0;
  // Whether a secret is a live page session's; the server's own table.
  std::function<bool(const std::string& secret)> is_session;
};

// The parts of a request the checks read, each header by its first value
// (empty when the request has none).
struct SERVE_REQUEST_TYPE {
  std::string method;
  std::string path;
  size_t host_count = 1;  // Host headers in the request
  std::string host;
  std::string session;  // serve_session_header
  std::string origin;
  bool has_transfer_encoding = false;
  bool has_content_length = false;
  uint64_t content_length = 0;  // when it has one
  std::string content_type;
};

enum SERVE_VERDICT_KIND_TYPE : int16_t {
  SERVE_PASS = 0,    // route the request
  SERVE_REFUSE = 1,  // answer status with {"error": reason}
};

struct SERVE_VERDICT_TYPE {
  SERVE_VERDICT_KIND_TYPE kind = SERVE_PASS;
  int32_t status = 0;  // with SERVE_REFUSE
  std::string reason;  // with SERVE_REFUSE
};

// Judges a request by the rules above, in their order.
SERVE_VERDICT_TYPE serve_check_request(const SERVE_REQUEST_TYPE& request,
                                       const SERVE_GUARD_TYPE& guard);

// The reason sent with a refusal the HTTP library makes itself (a body over
// the cap, no such route, a request it cannot read).
std::string serve_library_refusal(int32_t status);

#endif
