/*
 * Checks the rules by which the local editor server decides whom to answer, by running tables of
 * cases through plain functions, with no socket opened. The smaller tests pin the parts: which
 * Host values are its own, which Origins may change things, and what makes a token, a secret or a
 * JSON type acceptable. The request test then puts these parts together and fixes the order in
 * which they refuse. The last test ties the body cap to the longest text the editor can hold, so
 * that a change to the text's form or to the cap shows up here.
 */
#include "game/rscserve/rscguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsclib/rscedit.h"
#include "game/rscserve/rscapi.h"

namespace {

// The tables below spell this number out in their hosts, origins and addresses, so a change here
// needs them changed too.
constexpr int32_t port = 8080;

// The hosts of a server on loopback, port 8080.
const std::vector<std::string> own_hosts =
    serve_allowed_hosts("127.0.0.1", port);

TEST(ServeAllowedHosts, AreTheLoopbackNamesAndTheBoundAddress) {
  // The order counts, as whole vectors are compared: these three come first, then the bound
  // address if it is not among them.
  const std::vector<std::string> loopback = {"localhost:8080", "127.0.0.1:8080",
                                             "[::1]:8080"};
  struct {
    const char* bind;
    // What the bind adds after the loopback names. It is empty for a wildcard, for an empty bind
    // and for a loopback name already listed, so a name listed twice fails the test.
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
  // Binding to a further address gives a list of four: the three loopback names and
  // "[fe80::1]:8080".
  std::vector<std::string> on_ipv6 = serve_allowed_hosts("fe80::1", port);
  struct {
    const char* label;
    const char* host;
    // Each case picks its list by pointer: the loopback names alone, or those of the server bound
    // to fe80::1.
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

// All of 127.x.x.x counts as loopback, but only as a full dotted address: "127" alone does not.
// Wildcards are not loopback, since they also take connections from other interfaces. Neither is
// an empty bind, although serve_allowed_hosts gives it just the loopback names.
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
  // An ASSERT, as the checks after it mean little for a token of another length.
  ASSERT_EQ(64u, first.size());
  // Digits in lower case only: a token with "A" to "F" fails here.
  EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789abcdef"))
      << first;
  // Two calls in a row must differ, so a constant or a value cached between calls is caught.
  EXPECT_NE(first, second);
}

TEST(ServeAddress, OpensTheBoundAddressWithTheStartCode) {
  struct {
    const char* bind;
    const char* address;
  } cases[] = {
      {"127.0.0.1", "http://127.0.0.1:8080/?start=c0"},
      {"0.0.0.0", "http://127.0.0.1:8080/?start=c0"},
      {"::", "http://127.0.0.1:8080/?start=c0"},
      {"::1", "http://[::1]:8080/?start=c0"},
      {"[::1]", "http://[::1]:8080/?start=c0"},
      {"localhost", "http://localhost:8080/?start=c0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.address, serve_address(c.bind, port, "c0")) << c.bind;
  }
}

TEST(ServeSameSecret, TakesOnlyTheWholeSecret) {
  // As long as a token from serve_new_token. The cases differ from it by one character in length,
  // or in the first or last character only, so a comparison that stops early or skips an end
  // fails.
  const std::string secret(64, 'a');
  struct {
    std::string given;
    bool same;
  } cases[] = {{secret, true},
               {secret.substr(1), false},
               {secret + "a", false},
               {std::string(63, 'a') + "b", false},
               {"b" + std::string(63, 'a'), false},
               {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, serve_same_secret(c.given, secret)) << c.given;
  }
  // Equal lengths of zero count as a match, so refusing an empty secret is not this function's
  // work. The router gives a page its secret before the page enters the table.
  EXPECT_TRUE(serve_same_secret("", ""));
}

// The media type must end right after "json", at a blank, a semicolon or the end of the value. A
// longer word such as "application/jsonp" is thus refused, and so is a list with a comma. Blanks
// are accepted after the type but not before it.
TEST(ServeIsJsonType, TakesJsonWithParametersOnly) {
  struct {
    const char* type;
    bool json;
  } cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=utf-8", true},
      {"application/json ; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/json ", true},
      {"application/json-evil", false},
      {"application/jsonp", false},
      {"application/json+evil; charset=utf-8", false},
      {"application/json, text/plain", false},
      {" application/json", false},
      {"text/plain; application/json", false},
      {"text/plain", false},
      {"application/x-www-form-urlencoded", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.json, serve_is_json_type(c.type)) << '"' << c.type << '"';
  }
}

// A request from the editor's own page that the checks pass.
SERVE_REQUEST_TYPE own_request(const std::string& secret) {
  // Fields not set here keep the type's defaults. The first case of the table below changes
  // nothing and must pass, which shows that those defaults, the count of Host headers among them,
  // suit a good request.
  SERVE_REQUEST_TYPE request;
  request.method = "POST";
  request.path = "/api/edit";
  request.host = "127.0.0.1:8080";
  request.session = secret;
  request.origin = "http://127.0.0.1:8080";
  // Only the presence of a length is set; the cases about the cap set its value.
  request.has_content_length = true;
  request.content_type = "application/json";
  return request;
}

// A GET as a browser's address bar sends it: no session, Origin or body.
void as_plain_get(SERVE_REQUEST_TYPE& request, const char* path) {
  // Wipes what own_request filled in, so that a pass cannot be owed to a leftover session, Origin
  // or content type.
  request = {};
  request.method = "GET";
  request.path = path;
  request.host = "localhost:8080";
}

// Each case takes a request that passes and spoils it. Where two things are wrong at once, the
// answer tells which rule ran first: the Host comes before the method, the method and the body cap
// before the session, then the Origin, the presence of a length and last the content type.
TEST(ServeCheckRequest, RefusesInTheOrderOfItsRules) {
  const std::string secret(64, 'a');
  SERVE_GUARD_TYPE guard;
  guard.allowed = own_hosts;
  guard.port = port;
  // Stands in for the router's lookup of a live page. It holds the secret by reference, which is
  // fine as the secret is declared before the guard and outlives it.
  guard.is_session = [&secret](const std::string& given) {
    return given == secret;
  };
  // These texts are compared word for word, so rewording a refusal in the guard means rewording it
  // here. Several rules share status 403, and only the reason tells them apart.
  const char* own_address = "this server answers only to its own address";
  const char* one_host = "send one Host header";
  const char* methods = "this server takes GET and POST only";
  const char* no_session =
      "this page has no session: open a start address that rsctool serve "
      "printed, or press New page in an open page";
  const char* foreign = "a change must come from the editor's own page";
  const char* no_length = "send the body with its length";
  const char* not_json = "a change is sent as JSON";
  struct {
    const char* label;
    // A plain function pointer, so the lambdas below can capture nothing: a case that needs a
    // session value builds it itself or alters the one in the request.
    void (*change)(SERVE_REQUEST_TYPE&);
    int32_t status;  // 0: passed
    const char* reason;
  } cases[] = {
      {"the page's own change", [](auto&) {}, 0, ""},
      {"two Host headers, our own first", [](auto& r) { r.host_count = 2; },
       400, one_host},
      {"no Host header",
       [](auto& r) {
         // Without the header the count is zero and the name empty. The refusal is the 403 for a
         // foreign name, as the 400 is kept for more than one header.
         r.host_count = 0;
         r.host.clear();
       },
       403, own_address},
      {"a foreign Host", [](auto& r) { r.host = "evil.example:8080"; }, 403,
       own_address},
      {"the Host before the method",
       [](auto& r) {
         r.host = "evil.example:8080";
         r.method = "PUT";
       },
       403, own_address},
      {"a PUT", [](auto& r) { r.method = "PUT"; }, 405, methods},
      {"a DELETE", [](auto& r) { r.method = "DELETE"; }, 405, methods},
      {"a PATCH", [](auto& r) { r.method = "PATCH"; }, 405, methods},
      {"a preflight before its session",
       [](auto& r) {
         // A browser's preflight does not carry the page's session. The 405 shows that the method
         // was judged first; the session rule would have answered 403.
         r.method = "OPTIONS";
         r.session.clear();
       },
       405, methods},
      {"the page itself needs no session",
       [](auto& r) { as_plain_get(r, "/"); }, 0, ""},
      {"nor its files", [](auto& r) { as_plain_get(r, "/app.js"); }, 0, ""},
      {"an API read without a session",
       [](auto& r) { as_plain_get(r, "/api/state"); }, 403, no_session},
      {"a change without a session", [](auto& r) { r.session.clear(); }, 403,
       no_session},
      {"a wrong session", [](auto& r) { r.session = std::string(64, '0'); },
       403, no_session},
      {"a session one digit short", [](auto& r) { r.session.pop_back(); }, 403,
       no_session},
      {"the session before the Origin",
       [](auto& r) {
         // Both faults give 403, so it is the reason that proves the session was looked at before
         // the Origin.
         r.session.clear();
         r.origin = "null";
       },
       403, no_session},
      {"a start needs no session",
       [](auto& r) {
         // A page that is starting has no secret yet, so this path alone among the API paths tried
         // here goes without one. The next case shows that the Origin rule still holds for it.
         r.path = "/api/start";
         r.session.clear();
       },
       0, ""},
      {"but its Origin",
       [](auto& r) {
         r.path = "/api/start";
         r.session.clear();
         r.origin = "http://evil.example";
       },
       403, foreign},
      {"an API read needs no Origin nor JSON",
       [](auto& r) {
         // Everything the later rules would refuse in a POST is set here, yet the request passes:
         // Origin, length and type are asked of changes only. The session stays, as an API read
         // needs it.
         r.method = "GET";
         r.origin.clear();
         r.content_type = "text/plain";
         r.has_content_length = false;
         r.has_transfer_encoding = true;
       },
       0, ""},
      {"a HEAD neither",
       [](auto& r) {
         r.method = "HEAD";
         r.origin.clear();
         r.content_type.clear();
       },
       0, ""},
      {"a change without Origin", [](auto& r) { r.origin.clear(); }, 403,
       foreign},
      {"a change from an opaque origin", [](auto& r) { r.origin = "null"; },
       403, foreign},
      {"a change over https",
       [](auto& r) { r.origin = "https://127.0.0.1:8080"; }, 403, foreign},
      {"a change from an origin with a slash",
       [](auto& r) { r.origin = "http://127.0.0.1:8080/"; }, 403, foreign},
      {"a body one byte over the cap",
       [](auto& r) { r.content_length = serve_max_body + 1; }, 413,
       "the request is too large"},
      {"a body at the cap", [](auto& r) { r.content_length = serve_max_body; },
       0, ""},
      {"the length's cap before the session",
       [](auto& r) {
         // The largest value the field can hold, so a check that added to it would wrap round and
         // let it through.
         r.content_length = UINT64_MAX;
         r.session.clear();
       },
       413, "the request is too large"},
      {"a change of unknown length",
       [](auto& r) { r.has_transfer_encoding = true; }, 411, no_length},
      {"a change without a length",
       [](auto& r) { r.has_content_length = false; }, 411, no_length},
      {"the Origin before the length",
       [](auto& r) {
         r.has_content_length = false;
         r.origin = "null";
       },
       403, foreign},
      {"the length before the type",
       [](auto& r) {
         r.has_transfer_encoding = true;
         r.content_type = "text/plain";
       },
       411, no_length},
      {"JSON with its charset",
       [](auto& r) { r.content_type = "application/json; charset=utf-8"; }, 0,
       ""},
      {"a type that begins like JSON",
       [](auto& r) { r.content_type = "application/json-evil"; }, 415,
       not_json},
      {"a form's type", [](auto& r) { r.content_type = "text/plain"; }, 415,
       not_json},
      {"no type", [](auto& r) { r.content_type.clear(); }, 415, not_json},
  };
  for (const auto& c : cases) {
    // A fresh request for each case, so that one case's change never reaches the next.
    SERVE_REQUEST_TYPE request = own_request(secret);
    c.change(request);
    SERVE_VERDICT_TYPE verdict = serve_check_request(request, guard);
    EXPECT_EQ(c.status == 0 ? SERVE_PASS : SERVE_REFUSE, verdict.kind)
        << c.label;
    // A pass must also leave the status at 0 and the reason empty, so these two checks hold for
    // both kinds of verdict.
    EXPECT_EQ(c.status, verdict.status) << c.label;
    EXPECT_EQ(c.reason, verdict.reason) << c.label;
  }
}

TEST(ServeLibraryRefusal, SaysWhenABodyIsTooLarge) {
  // The same words as the guard's own 413, so a body over the cap reads alike whichever of the two
  // refuses it. Other statuses get a single general word.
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
  // An int counter, as one of a single byte could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    auto ch = static_cast<char>(byte);
    // The string is built by count, so byte 0 is a real character in it and not its end. Quotes
    // and end code cost the same for each byte, so the sizes differ only by the byte's own form.
    size_t size = serve_dump(editor_text(std::string(1, ch) + "\xFE")).size();
    if (size > widest_size) {
      widest = ch;
      widest_size = size;
    }
  }
  std::string text = editor_text(std::string(65534, widest) + "\xFE");
  // The lowest 16-bit index takes six characters, the widest such a number gets, so the rest of
  // the body is at its longest too.
  std::string body = serve_dump({{"text_index", -32768}, {"text", text}});
  // Equal is enough, as the guard passes a body exactly at the cap. The byte is printed as a
  // char's value, so where char is signed byte 200 shows as -56.
  EXPECT_LE(body.size(), serve_max_body) << "byte " << int(widest);
  // And what the page sends is what the server reads.
  SERVE_CHANGE_TYPE change;
  std::string refused;
  ASSERT_TRUE(serve_read_change(SERVE_CHANGE_EDIT, body, change, refused))
      << refused;
  // The text comes back in its editor form, just as it was sent, and not as the bytes it stands
  // for.
  EXPECT_EQ(text, change.text);
}

}  // namespace
