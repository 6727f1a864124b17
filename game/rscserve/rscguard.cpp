/*
 * Decides from plain values whether an HTTP request may be routed, and builds the host names,
 * tokens and start addresses that go with those decisions. The list made by serve_allowed_hosts is
 * kept in the guard and serves twice: the Host header is matched against it directly, and the
 * Origin header after its scheme is cut off. serve_check_request runs the tests in a fixed order
 * and returns at the first failure, so a request with several faults gets the status of the
 * earliest. Nothing here keeps state between calls.
 */
#include "game/rscserve/rscguard.h"

#include <algorithm>
#include <random>

#include "game/rsclib/rscchars.h"
#include "game/rsclib/rsctext.h"

namespace {

SERVE_VERDICT_TYPE refusal(int32_t status, const char* reason) {
  SERVE_VERDICT_TYPE verdict;
  verdict.kind = SERVE_REFUSE;
  verdict.status = status;
  verdict.reason = reason;
  return verdict;
}

}  // namespace

std::vector<std::string> serve_allowed_hosts(const std::string& bind,
                                             int32_t port) {
  std::string suffix(1, ':');
  suffix += std::to_string(port);
  std::vector<std::string> hosts = {"localhost" + suffix, "127.0.0.1" + suffix,
                                    "[::1]" + suffix};
  std::string own = ascii_lower_case(bind);
  bool wildcard = own == "0.0.0.0" || own == "::" || own.empty();
  if (!wildcard) {
    // A Host header puts an IPv6 address in brackets, so bind "fe80::1" with port 8080 becomes
    // "[fe80::1]:8080". An address already bracketed is left as it is.
    std::string named = own.find(':') != std::string::npos && own[0] != '['
                            ? "[" + own + "]" + suffix
                            : own + suffix;
    if (std::find(hosts.begin(), hosts.end(), named) == hosts.end()) {
      hosts.push_back(named);
    }
  }
  return hosts;
}

bool serve_host_allowed(const std::string& host,
                        const std::vector<std::string>& allowed) {
  // Only the given value is lowered, so the allowed list must already be in lower case. The match
  // is on the whole string, port included: "localhost" alone does not match "localhost:8080".
  std::string given = ascii_lower_case(host);
  return std::find(allowed.begin(), allowed.end(), given) != allowed.end();
}

bool serve_origin_allowed(const std::string& origin,
                          const std::vector<std::string>& allowed) {
  const std::string scheme = "http://";
  // An empty Origin, or the "null" a browser sends for an opaque origin, fails here.
  if (origin.compare(0, scheme.size(), scheme) != 0) return false;
  return serve_host_allowed(origin.substr(scheme.size()), allowed);
}

bool serve_is_loopback(const std::string& bind) {
  std::string own = ascii_lower_case(bind);
  return own == "localhost" || own == "::1" || own == "[::1]" ||
         own.compare(0, 4, "127.") == 0;
}

std::string serve_new_token() {
  std::random_device source;
  std::string token;
  // Eight draws of eight digits make the 64. The zero padding keeps the length fixed when a draw
  // is small.
  for (int i = 0; i < 8; ++i) token += format_text("%08x", source());
  return token;
}

std::string serve_address(const std::string& bind, int32_t port,
                          const std::string& start_code) {
  bool wildcard = bind == "0.0.0.0" || bind == "::";
  std::string host = wildcard ? "127.0.0.1" : bind;
  if (host.find(':') != std::string::npos && host[0] != '[') {
    host = "[" + host + "]";
  }
  return "http://" + host + ":" + std::to_string(port) +
         "/?start=" + start_code;
}

bool serve_is_json_type(const std::string& content_type) {
  const std::string json = "application/json";
  std::string type = ascii_lower_case(content_type);
  if (type.compare(0, json.size(), json) != 0) return false;
  // The first character after the type and any blanks decides: "application/json ; charset=utf-8"
  // stops at ';' and passes, "application/jsonp" stops at 'p' and fails.
  size_t rest = type.find_first_not_of(" \t", json.size());
  return rest == std::string::npos || type[rest] == ';';
}

bool serve_same_secret(const std::string& given, const std::string& secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    // Differing bits are gathered with OR, so a later equal character cannot clear them and the
    // loop has no early exit.
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

SERVE_VERDICT_TYPE serve_check_request(const SERVE_REQUEST_TYPE& request,
                                       const SERVE_GUARD_TYPE& guard) {
  if (request.host_count > 1) {
    return refusal(400, "send one Host header");
  }
  if (!serve_host_allowed(request.host, guard.allowed)) {
    return refusal(403, "this server answers only to its own address");
  }
  bool is_post = request.method == "POST";
  if (!is_post && request.method != "GET" && request.method != "HEAD") {
    return refusal(405, "this server takes GET and POST only");
  }
  // The length counts only when the header was present. A body of exactly 1048576 bytes still
  // passes.
  if (request.has_content_length && request.content_length > serve_max_body) {
    return refusal(413, "the request is too large");
  }
  bool is_api = request.path.compare(0, 5, "/api/") == 0;
  // The order of the tests matters: calling an empty std::function throws, so it is compared with
  // nullptr first. A guard without a session table thus refuses every API path but the start path.
  if (is_api && request.path != serve_start_path &&
      (request.session.empty() || guard.is_session == nullptr ||
       !guard.is_session(request.session))) {
    return refusal(403,
                   "this page has no session: open a start address that "
                   "rsctool serve printed, or press New page in an open page");
  }
  if (is_post) {
    if (!serve_origin_allowed(request.origin, guard.allowed)) {
      return refusal(403, "a change must come from the editor's own page");
    }
    // A body of unknown length is not read at all: the cap is judged on
    // the length before a byte of the body is taken.
    if (request.has_transfer_encoding || !request.has_content_length) {
      return refusal(411, "send the body with its length");
    }
    if (!serve_is_json_type(request.content_type)) {
      return refusal(415, "a change is sent as JSON");
    }
  }
  // A default verdict is SERVE_PASS.
  return {};
}

std::string serve_library_refusal(int32_t status) {
  return status == 413 ? "the request is too large" : "refused";
}
