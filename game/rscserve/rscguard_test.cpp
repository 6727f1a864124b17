#include "game/rscserve/rscguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsclib/rscedit.h"
#include "game/rscserve/rscapi.h"

namespace {

constexpr int32_t port = 8080;

// The hosts of a server on loopback, port 8080.
const std::vector<std::string> own_hosts =
    serve_allowed_hosts("127.0.0.1", port);

TEST(ServeAllowedHosts, AreTheLoopbackNamesAndTheBoundAddress) {
  const std::vector<std::string> loopback = {"localhost:8080", "127.0.0.1:8080",
                                             "[::1]:8080"};
  struct {
    const char* bind;
    std::vector<std::string> extra;
  } cases[] = {
      {"127.0.0.1", {}},
      {"0.0.0.0", {}},  // a wildcard adds no name of its own
      {"::", {}},
      {"", {}},
      {"LOCALHOST", {}},  // named without regard to case: already there
      {"::1", {}},        // bracketed, it is [::1]
      {"[::1]", {}},
      {"127.0.0.2", {"127.0.0.2:8080"}},
      {"192.168.1.5", {"192.168.1.5:8080"}},
      {"fe80::1", {"[fe80::1]:8080"}},
      {"[FE80::1]", {"[fe80::1]:8080"}},
      {"Editor.Example", {"editor.example:8080"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = loopback;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(expected, serve_allowed_hosts(c.bind, port))
        << "bind \"" << c.bind << "\"";
  }
}

TEST(ServeHostAllowed, TakesOnlyTheServersOwnNamesWithItsPort) {
  std::vector<std::string> on_ipv6 = serve_allowed_hosts("fe80::1", port);
  struct {
    const char* label;
    const char* host;
    const std::vector<std::string>* allowed;
    bool taken;
  } cases[] = {
      {"localhost", "localhost:8080", &own_hosts, true},
      {"the address", "127.0.0.1:8080", &own_hosts, true},
      {"IPv6 loopback", "[::1]:8080", &own_hosts, true},
      {"upper case", "LocalHost:8080", &own_hosts, true},
      {"no port", "localhost", &own_hosts, false},
      {"no port on the address", "127.0.0.1", &own_hosts, false},
      {"no port on IPv6", "[::1]", &own_hosts, false},
      {"IPv6 without brackets", "::1:8080", &own_hosts, false},
      {"another port", "127.0.0.1:8081", &own_hosts, false},
      {"the port spelt otherwise", "127.0.0.1:08080", &own_hosts, false},
      {"a rebinding name", "evil.example:8080", &own_hosts, false},
      {"a name under localhost", "localhost.evil.example:8080", &own_hosts,
       false},
      {"a name after the port", "127.0.0.1:8080.evil.example", &own_hosts,
       false},
      {"a final dot", "localhost.:8080", &own_hosts, false},
      {"two values in one", "127.0.0.1:8080, evil.example:8080", &own_hosts,
       false},
      {"a space before", " 127.0.0.1:8080", &own_hosts, false},
      {"empty", "", &own_hosts, false},
      {"the bound IPv6 address", "[fe80::1]:8080", &on_ipv6, true},
      {"the bound IPv6 address in capitals", "[FE80::1]:8080", &on_ipv6, true},
      {"another IPv6 address", "[fe80::2]:8080", &on_ipv6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.taken, serve_host_allowed(c.host, *c.allowed))
        << c.label << ": \"" << c.host << "\"";
  }
}

TEST(ServeOriginAllowed, TakesOnlyHttpAndAnOwnHost) {
  struct {
    const char* label;
    const char* origin;
    bool taken;
  } cases[] = {
      {"the address", "http://127.0.0.1:8080", true},
      {"localhost", "http://localhost:8080", true},
      {"IPv6 loopback", "http://[::1]:8080", true},
      {"the host in capitals", "http://LOCALHOST:8080", true},
      {"the scheme in capitals", "HTTP://127.0.0.1:8080", false},
      {"https", "https://127.0.0.1:8080", false},
      {"a trailing slash", "http://127.0.0.1:8080/", false},
      {"no port", "http://127.0.0.1", false},
      {"another port", "http://127.0.0.1:8081", false},
      {"another site", "http://evil.example:8080", false},
      {"a name after the port", "http://127.0.0.1:8080.evil.example", false},
      {"no scheme", "127.0.0.1:8080", false},
      {"an opaque origin", "null", false},
      {"none", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.taken, serve_origin_allowed(c.origin, own_hosts))
        << c.label << ": \"" << c.origin << "\"";
  }
}

TEST(ServeIsLoopback, NamesOnlyThisMachine) {
  struct {
    const char* bind;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true}, {"127.1.2.3", true},  {"localhost", true},
      {"LocalHost", true}, {"::1", true},        {"[::1]", true},
      {"0.0.0.0", false},  {"::", false},        {"192.168.1.5", false},
      {"127", false},      {"128.0.0.1", false}, {"localhost.lan", false},
      {"", false},         {"fe80::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.loopback, serve_is_loopback(c.bind)) << "\"" << c.bind << "\"";
  }
}

TEST(ServeNewToken, IsSixtyFourFreshHexDigits) {
  std::string first = serve_new_token();
  std::string second = serve_new_token();
  ASSERT_EQ(64u, first.size());
  EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789abcdef"))
      << first;
  EXPECT_NE(first, second);
}

TEST(ServeAddress, OpensTheBoundAddressWithTheToken) {
  struct {
    const char* bind;
    const char* address;
  } cases[] = {
      {"127.0.0.1", "http://127.0.0.1:8080/?token=t0"},
      {"0.0.0.0", "http://127.0.0.1:8080/?token=t0"},
      {"::", "http://127.0.0.1:8080/?token=t0"},
      {"::1", "http://[::1]:8080/?token=t0"},
      {"[::1]", "http://[::1]:8080/?token=t0"},
      {"localhost", "http://localhost:8080/?token=t0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.address, serve_address(c.bind, port, "t0")) << c.bind;
  }
}

TEST(ServeCookieValue, FindsTheNamedCookieAmongOthers) {
  const std::string name = serve_cookie_name(port);
  EXPECT_EQ("rsctool_8080", name);
  struct {
    const char* label;
    const char* header;
    const char* value;
  } cases[] = {
      {"alone", "rsctool_8080=abc", "abc"},
      {"among others", "a=1; rsctool_8080=abc; b=2", "abc"},
      {"without spaces", "a=1;rsctool_8080=abc", "abc"},
      {"after many spaces", "a=1;    rsctool_8080=abc", "abc"},
      {"the first of two", "rsctool_8080=one; rsctool_8080=two", "one"},
      {"a space after is kept", "rsctool_8080=abc ", "abc "},
      {"empty", "rsctool_8080=", ""},
      {"without a value", "rsctool_8080", ""},
      {"another port's", "rsctool_1=abc", ""},
      {"a longer name", "rsctool_80800=abc", ""},
      {"a name ending in it", "xrsctool_8080=abc", ""},
      {"the name in capitals", "RSCTOOL_8080=abc", ""},
      {"no header", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, serve_cookie_value(c.header, name)) << c.label;
  }
}

// A request from the editor's own page that the checks pass.
SERVE_REQUEST_TYPE own_request(const std::string& token) {
  SERVE_REQUEST_TYPE request;
  request.method = "POST";
  request.path = "/api/edit";
  request.host = "127.0.0.1:8080";
  request.cookie = "rsctool_8080=" + token;
  request.origin = "http://127.0.0.1:8080";
  request.content_type = "application/json";
  return request;
}

TEST(ServeCheckRequest, RefusesInTheOrderOfItsRules) {
  const std::string token(64, 'a');
  const SERVE_GUARD_TYPE guard = {own_hosts, token, port};
  const char* own_address = "this server answers only to its own address";
  const char* no_cookie =
      "open the address with the token that rsctool serve printed";
  const char* foreign = "a change must come from the editor's own page";
  const char* not_json = "a change is sent as JSON";
  struct {
    const char* label;
    void (*change)(SERVE_REQUEST_TYPE&, const std::string& token);
    SERVE_VERDICT_KIND_TYPE kind;
    int32_t status;
    const char* reason;
  } cases[] = {
      {"the page's own change", [](auto&, const auto&) {}, SERVE_PASS, 0, ""},
      {"a foreign Host",
       [](auto& r, const auto&) { r.host = "evil.example:8080"; }, SERVE_REFUSE,
       403, own_address},
      {"the Host before the token",
       [](auto& r, const auto& t) {
         r = {"GET", "/", "evil.example:8080", t, "", "", false, ""};
       },
       SERVE_REFUSE, 403, own_address},
      {"the token taken for a cookie",
       [](auto& r, const auto& t) {
         r = {"GET", "/", "localhost:8080", t, "", "", false, ""};
       },
       SERVE_TAKE_TOKEN, 303, ""},
      {"the token over a wrong cookie",
       [](auto& r, const auto& t) {
         r = {"GET", "/", "localhost:8080", t, "rsctool_8080=x", "", false, ""};
       },
       SERVE_TAKE_TOKEN, 303, ""},
      {"a wrong token",
       [](auto& r, const auto&) {
         r = {"GET", "/", "localhost:8080", std::string(64, '0'), "", "",
              false, ""};
       },
       SERVE_REFUSE, 403, "wrong token"},
      {"a token one digit short",
       [](auto& r, const auto& t) {
         r = {"GET", "/", "localhost:8080", t.substr(1), "", "", false, ""};
       },
       SERVE_REFUSE, 403, "wrong token"},
      {"an empty token",
       [](auto& r, const auto&) {
         r = {"GET", "/", "localhost:8080", "", "", "", false, ""};
       },
       SERVE_REFUSE, 403, "wrong token"},
      {"a token on another path",
       [](auto& r, const auto& t) {
         r = {"GET", "/app.js", "localhost:8080", t, "", "", false, ""};
       },
       SERVE_REFUSE, 403, no_cookie},
      {"a token sent by POST",
       [](auto& r, const auto& t) {
         r.path = "/";
         r.token = t;
         r.cookie.clear();
       },
       SERVE_REFUSE, 403, no_cookie},
      {"no cookie", [](auto& r, const auto&) { r.cookie.clear(); },
       SERVE_REFUSE, 403, no_cookie},
      {"a wrong cookie",
       [](auto& r, const auto&) {
         r.cookie = "rsctool_8080=" + std::string(64, '0');
       },
       SERVE_REFUSE, 403, no_cookie},
      {"another port's cookie",
       [](auto& r, const auto& t) { r.cookie = "rsctool_8081=" + t; },
       SERVE_REFUSE, 403, no_cookie},
      {"the cookie among others",
       [](auto& r, const auto& t) {
         r.cookie = "a=1; rsctool_8080=" + t + "; b=2";
       },
       SERVE_PASS, 0, ""},
      {"a GET needs no Origin nor JSON",
       [](auto& r, const auto&) {
         r.method = "GET";
         r.origin.clear();
         r.content_type = "text/plain";
         r.has_transfer_encoding = true;
       },
       SERVE_PASS, 0, ""},
      {"a HEAD neither",
       [](auto& r, const auto&) {
         r.method = "HEAD";
         r.origin.clear();
         r.content_type.clear();
       },
       SERVE_PASS, 0, ""},
      {"a change without Origin",
       [](auto& r, const auto&) { r.origin.clear(); }, SERVE_REFUSE, 403,
       foreign},
      {"a change from an opaque origin",
       [](auto& r, const auto&) { r.origin = "null"; }, SERVE_REFUSE, 403,
       foreign},
      {"a change over https",
       [](auto& r, const auto&) { r.origin = "https://127.0.0.1:8080"; },
       SERVE_REFUSE, 403, foreign},
      {"a change from an origin with a slash",
       [](auto& r, const auto&) { r.origin = "http://127.0.0.1:8080/"; },
       SERVE_REFUSE, 403, foreign},
      {"a PUT is a change too",
       [](auto& r, const auto&) {
         r.method = "PUT";
         r.origin = "http://evil.example";
       },
       SERVE_REFUSE, 403, foreign},
      {"a change of unknown length",
       [](auto& r, const auto&) { r.has_transfer_encoding = true; },
       SERVE_REFUSE, 411, "send the body with its length"},
      {"the Origin before the length",
       [](auto& r, const auto&) {
         r.has_transfer_encoding = true;
         r.origin = "null";
       },
       SERVE_REFUSE, 403, foreign},
      {"the length before the type",
       [](auto& r, const auto&) {
         r.has_transfer_encoding = true;
         r.content_type = "text/plain";
       },
       SERVE_REFUSE, 411, "send the body with its length"},
      {"JSON with its charset",
       [](auto& r, const auto&) {
         r.content_type = "application/json; charset=utf-8";
       },
       SERVE_PASS, 0, ""},
      {"JSON in capitals",
       [](auto& r, const auto&) { r.content_type = "Application/JSON"; },
       SERVE_PASS, 0, ""},
      // Only the start of the type is compared, so a type that merely
      // begins with application/json passes as well.
      {"a type that begins like JSON",
       [](auto& r, const auto&) { r.content_type = "application/json-evil"; },
       SERVE_PASS, 0, ""},
      {"a form's type",
       [](auto& r, const auto&) { r.content_type = "text/plain"; },
       SERVE_REFUSE, 415, not_json},
      {"a form's encoded type",
       [](auto& r, const auto&) {
         r.content_type = "application/x-www-form-urlencoded";
       },
       SERVE_REFUSE, 415, not_json},
      {"a space before JSON",
       [](auto& r, const auto&) { r.content_type = " application/json"; },
       SERVE_REFUSE, 415, not_json},
      {"JSON after another type",
       [](auto& r, const auto&) {
         r.content_type = "text/plain; application/json";
       },
       SERVE_REFUSE, 415, not_json},
      {"no type", [](auto& r, const auto&) { r.content_type.clear(); },
       SERVE_REFUSE, 415, not_json},
  };
  for (const auto& c : cases) {
    SERVE_REQUEST_TYPE request = own_request(token);
    c.change(request, token);
    SERVE_VERDICT_TYPE verdict = serve_check_request(request, guard);
    EXPECT_EQ(c.kind, verdict.kind) << c.label;
    EXPECT_EQ(c.status, verdict.status) << c.label;
    EXPECT_EQ(c.reason, verdict.reason) << c.label;
    if (c.kind == SERVE_TAKE_TOKEN) {
      EXPECT_EQ("rsctool_8080=" + token + "; Path=/; HttpOnly; SameSite=Strict",
                verdict.set_cookie)
          << c.label;
    } else {
      EXPECT_EQ("", verdict.set_cookie) << c.label;
    }
  }
}

TEST(ServeLibraryRefusal, SaysWhenABodyIsTooLarge) {
  EXPECT_EQ("the request is too large", serve_library_refusal(413));
  for (int32_t status : {400, 404, 405, 414, 431}) {
    EXPECT_EQ("refused", serve_library_refusal(status)) << status;
  }
}

TEST(ServeMaxBody, TakesTheLongestTextInItsWidestForm) {
  // The byte whose editor form is the widest once escaped as JSON, filling
  // the longest text there can be: 65,534 bytes and the end code.
  char widest = 0;
  size_t widest_size = 0;
  for (int byte = 0; byte < 256; ++byte) {
    auto ch = static_cast<char>(byte);
    size_t size = serve_dump(editor_text(std::string(1, ch) + "\xFE")).size();
    if (size > widest_size) {
      widest = ch;
      widest_size = size;
    }
  }
  std::string text = editor_text(std::string(65534, widest) + "\xFE");
  std::string body = serve_dump({{"text_index", -32768}, {"text", text}});
  EXPECT_LE(body.size(), serve_max_body) << "byte " << int(widest);
  // And what the page sends is what the server reads.
  SERVE_CHANGE_TYPE change;
  std::string refused;
  ASSERT_TRUE(serve_read_change(SERVE_CHANGE_EDIT, body, change, refused))
      << refused;
  EXPECT_EQ(text, change.text);
}

}  // namespace
