#ifndef GAME_RSCSERVE_RSCGUARD_H
#define GAME_RSCSERVE_RSCGUARD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The editor server's checks on every request, on plain values: the HTTP
// module hands each request's method, path and headers here before it
// routes the request, and answers as the verdict says.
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
//   - a request that changes anything (any method but GET and HEAD) comes
//     with an Origin header naming the server itself: 403 for another
//     origin; 411 for a body without a length (chunked); 415 for a body
//     whose media type does not start with "application/json".
// The HTTP library itself refuses a body over serve_max_body (413) before
// it is read, and a body that is no JSON or not the JSON asked for is the
// API's to refuse (rscapi.h).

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
// A fresh random token of 64 hex digits.
std::string serve_new_token();
// The address to open: http://HOST:PORT/?token=TOKEN, with 127.0.0.1 for a
// wildcard bind and an IPv6 address in brackets.
std::string serve_address(const std::string& bind, int32_t port,
                          const std::string& token);
// The name of the token's cookie for a server on the port, so that servers
// on two ports of one host keep a cookie each.
std::string serve_cookie_name(int32_t port);
// The value of one cookie of a Cookie header, or empty.
std::string serve_cookie_value(const std::string& header,
                               const std::string& name);

// What the server knows of itself once it is bound.
struct SERVE_GUARD_TYPE {
  std::vector<std::string> allowed;  // serve_allowed_hosts
  std::string token;
  int32_t port = 0;
};

// The parts of a request the checks read, each header by its first value
// (empty when the request has none).
struct SERVE_REQUEST_TYPE {
  std::string method;
  std::string path;
  std::string host;
  // The query's first token parameter, when it has one.
  std::optional<std::string> token;
  std::string cookie;
  std::string origin;
  bool has_transfer_encoding = false;
  std::string content_type;
};

enum SERVE_VERDICT_KIND_TYPE : int16_t {
  SERVE_PASS = 0,        // route the request
  SERVE_REFUSE = 1,      // answer status with {"error": reason}
  SERVE_TAKE_TOKEN = 2,  // answer 303 to "/" and set the cookie
};

struct SERVE_VERDICT_TYPE {
  SERVE_VERDICT_KIND_TYPE kind = SERVE_PASS;
  int32_t status = 0;      // with SERVE_REFUSE or SERVE_TAKE_TOKEN
  std::string reason;      // with SERVE_REFUSE
  std::string set_cookie;  // with SERVE_TAKE_TOKEN: the Set-Cookie value
};

// Judges a request by the rules above, in their order.
SERVE_VERDICT_TYPE serve_check_request(const SERVE_REQUEST_TYPE& request,
                                       const SERVE_GUARD_TYPE& guard);

// The reason sent with a refusal the HTTP library makes itself (a body over
// the cap, no such route, a request it cannot read).
std::string serve_library_refusal(int32_t status);

#endif
