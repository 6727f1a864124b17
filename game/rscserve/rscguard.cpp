#include "game/rscserve/rscguard.h"

#include <algorithm>
#include <random>

#include "game/rsclib/rscchars.h"
#include "game/rsclib/rsctext.h"

namespace {

// The equal-length comparison takes the same time wherever the texts
// differ, so the token cannot be guessed a digit at a time.
bool same_secret(const std::string& given, const std::string& secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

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
  std::string given = ascii_lower_case(host);
  return std::find(allowed.begin(), allowed.end(), given) != allowed.end();
}

bool serve_origin_allowed(const std::string& origin,
                          const std::vector<std::string>& allowed) {
  const std::string scheme = "http://";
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
  for (int i = 0; i < 8; ++i) token += format_text("%08x", source());
  return token;
}

std::string serve_address(const std::string& bind, int32_t port,
                          const std::string& token) {
  bool wildcard = bind == "0.0.0.0" || bind == "::";
  std::string host = wildcard ? "127.0.0.1" : bind;
  if (host.find(':') != std::string::npos && host[0] != '[') {
    host = "[" + host + "]";
  }
  return "http://" + host + ":" + std::to_string(port) + "/?token=" + token;
}

std::string serve_cookie_name(int32_t port) {
  return "rsctool_" + std::to_string(port);
}

std::string serve_cookie_value(const std::string& header,
                               const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(pos, end - pos);
    size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos) pair.erase(0, first);
    if (pair.compare(0, name.size() + 1, name + "=") == 0) {
      return pair.substr(name.size() + 1);
    }
    pos = end + 1;
  }
  return "";
}

SERVE_VERDICT_TYPE serve_check_request(const SERVE_REQUEST_TYPE& request,
                                       const SERVE_GUARD_TYPE& guard) {
  if (!serve_host_allowed(request.host, guard.allowed)) {
    return refusal(403, "this server answers only to its own address");
  }
  std::string cookie_name = serve_cookie_name(guard.port);
  if (request.method == "GET" && request.path == "/" &&
      request.token.has_value()) {
    if (!same_secret(*request.token, guard.token)) {
      return refusal(403, "wrong token");
    }
    // The token leaves the address bar and the history for a cookie that
    // no script and no other site's request can read or send.
    SERVE_VERDICT_TYPE verdict;
    verdict.kind = SERVE_TAKE_TOKEN;
    verdict.status = 303;
    verdict.set_cookie =
        cookie_name + "=" + guard.token + "; Path=/; HttpOnly; SameSite=Strict";
    return verdict;
  }
  if (!same_secret(serve_cookie_value(request.cookie, cookie_name),
                   guard.token)) {
    return refusal(
        403, "open the address with the token that rsctool serve printed");
  }
  if (request.method != "GET" && request.method != "HEAD") {
    if (!serve_origin_allowed(request.origin, guard.allowed)) {
      return refusal(403, "a change must come from the editor's own page");
    }
    // A body of unknown length is not read at all: the cap is judged on
    // the length before a byte of the body is taken.
    if (request.has_transfer_encoding) {
      return refusal(411, "send the body with its length");
    }
    std::string type = ascii_lower_case(request.content_type);
    if (type.compare(0, 16, "application/json") != 0) {
      return refusal(415, "a change is sent as JSON");
    }
  }
  return {};
}

std::string serve_library_refusal(int32_t status) {
  return status == 413 ? "the request is too large" : "refused";
}
