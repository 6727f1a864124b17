/*
 * Drives EDITOR_ROUTER_TYPE by plain calls, with no socket, to pin down which pages it frees or
 * keeps, when it refuses a start, how it answers a request that runs out of memory, and which kind
 * of work each path gets. A test first turns a start address into a page's secret, then passes
 * that secret with its requests, since the router finds the page by it. Pages, start codes and
 * edits live in the fixture's one router, so the order of starts, edits and waits within a test
 * decides its outcome.
 */
#include "game/rscserve/rscroute.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "COMMON/fileutil.h"
#include "testsupport/testsupport.h"

namespace {

// The same file in two spellings: the fake disk is given it with a slash, the router with a
// backslash.
const char* const rsc_path = "arena2/text.rsc";
const char* const rsc_name = "arena2\\text.rsc";

class ServeRoutes : public ::testing::Test {
 protected:
  // The router member is already built when this puts the file on the disk, so the file is there
  // for the first page's start but not for the constructor.
  void SetUp() override {
    disk.put_file(rsc_path, make_rsc_bytes({{1, "one\xFE"}, {9, ""}}));
    router.set_bound("127.0.0.1", 8080);
  }
  // Runs before the fixture's members are destroyed, so the log is closed while swap and disk
  // still exist.
  void TearDown() override { close_log_file(); }

  SERVE_REPLY_TYPE ask(const std::string& method, const std::string& path,
                       const std::string& session = "",
                       const std::string& body = "",
                       const SERVE_QUERY_TYPE& query = {}) {
    // The braces fill SERVE_ROUTE_REQUEST_TYPE in its field order, where query comes before
    // session and body, unlike the parameters here. Calling answer() directly skips
    // serve_check_request.
    return router.answer({method, path, query, session, body});
  }
  // The error of a refusal, or the whole body of another answer.
  static std::string error_of(const SERVE_REPLY_TYPE& reply) {
    // With exceptions turned off, a body that is not JSON parses to a value that is no object, so
    // the raw text is returned.
    SERVE_JSON_TYPE body = SERVE_JSON_TYPE::parse(reply.body, nullptr, false);
    if (body.is_object() && body.contains("error")) return body["error"];
    return reply.body;
  }
  // A new page's secret, failing the test when none is started.
  std::string start() {
    std::string address = router.new_start_address();
    // The 6 is the length of "start=": an address ending in "start=abc" gives "abc", so the code
    // must be the last thing in it.
    std::string code = address.substr(address.find("start=") + 6);
    SERVE_REPLY_TYPE reply =
        ask("POST", serve_start_path, "", "{\"start\": \"" + code + "\"}");
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(200, reply.status) << reply.body;
    SERVE_JSON_TYPE body = SERVE_JSON_TYPE::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("session") ? body["session"] : "";
  }
  // Leaves the page one pending edit. A failed ASSERT here returns from this helper only; the
  // calling test runs on.
  void edit(const std::string& session) {
    SERVE_REPLY_TYPE reply =
        ask("POST", "/api/edit", session, R"({"text_index": 1, "text": "x"})");
    ASSERT_EQ(200, reply.status) << reply.body;
  }

  // Order matters: swap holds disk's address, and destruction in reverse takes the router first,
  // then swap, then disk.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  EDITOR_ROUTER_TYPE router{rsc_name};
};

TEST_F(ServeRoutes, FreesAnIdlePageWithoutEditsAndKeepsOneWithEdits) {
  router.set_page_idle_limit_ms(200);
  std::string idle = start();
  std::string editing = start();
  std::string heard = start();
  edit(editing);
  // 250 ms puts all three pages past the 200 ms limit; the request below makes one of them heard
  // from again.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(200, ask("GET", "/api/state", heard).status);
  // A start looks for idle pages at once.
  std::string fourth = start();
  EXPECT_FALSE(router.guard().is_session(idle));
  // The router itself refuses the freed page's secret, without the guard's checks before it.
  EXPECT_EQ(403, ask("GET", "/api/state", idle).status);
  for (const std::string& kept : {editing, heard, fourth}) {
    EXPECT_TRUE(router.guard().is_session(kept));
    EXPECT_EQ(200, ask("GET", "/api/state", kept).status);
  }
  EXPECT_EQ(3u, router.page_count());
  size_t pages = 0;
  EXPECT_EQ(1u, router.unsaved_edits(pages));
  EXPECT_EQ(1u, pages);
}

TEST_F(ServeRoutes, RefusesAStartOncePagesWithEditsFillItsRoom) {
  // With a limit of 0 only pending edits keep a page, so each one is edited before the next start
  // can free it.
  router.set_page_idle_limit_ms(0);
  std::vector<std::string> pages;
  for (size_t k = 0; k < serve_max_pages; ++k) {
    pages.push_back(start());
    edit(pages.back());
  }
  std::string address = router.new_start_address();
  std::string code = address.substr(address.find("start=") + 6);
  SERVE_REPLY_TYPE refused =
      ask("POST", serve_start_path, "", "{\"start\": \"" + code + "\"}");
  EXPECT_EQ(503, refused.status);
  // The 32 is written out, so a change to serve_max_pages must be made here too.
  EXPECT_NE(std::string::npos,
            error_of(refused).find("holds 32 pages, the most it can"))
      << refused.body;
  for (const std::string& page : pages)
    EXPECT_TRUE(router.guard().is_session(page));
  // A page's edits reverted, it is idle like any other and makes room; the
  // start code was not used by the refusal.
  ASSERT_EQ(
      200, ask("POST", "/api/revert", pages[0], R"({"text_index": 1})").status);
  EXPECT_EQ(200,
            ask("POST", serve_start_path, "", "{\"start\": \"" + code + "\"}")
                .status);
  EXPECT_FALSE(router.guard().is_session(pages[0]));
}

TEST_F(ServeRoutes, ARequestOutOfMemoryIsAnswered503AndTheNextServed) {
  std::string page = start();
  struct {
    const char* method;
    const char* path;
    const char* doing;
  } cases[] = {
      {"GET", "/api/find", "finding in the texts"},
      {"GET", "/api/texts", "listing the texts"},
      {"POST", "/api/save", "saving the file"},
      {"POST", "/api/replace", "replacing in the texts"},
      {"GET", "/api/state", "reading the state"},
      {"POST", serve_start_path, "starting a page"},
  };
  for (const auto& one : cases) {
    const std::string path = one.path;
    // Holds path by reference, so the hook must be cleared before this pass of the loop ends. It
    // throws for the one route under test only.
    router.before_work = [&path](const std::string& route) {
      if (route == path) throw std::bad_alloc();
    };
    // All cases share one body and query, which need not suit each route: the hook throws before
    // the work begins.
    SERVE_REPLY_TYPE reply =
        ask(one.method, one.path, page, "{}", {{"q", "o"}});
    EXPECT_EQ(503, reply.status) << one.path;
    EXPECT_EQ(std::string("rsctool: out of memory while ") + one.doing,
              error_of(reply));
    EXPECT_EQ(serve_json_type, reply.content_type);
    router.before_work = nullptr;
    // Uses the same page's secret, so it also shows that the failure did not cost the page its
    // session.
    SERVE_REPLY_TYPE next = ask("GET", "/api/find", page, "", {{"q", "o"}});
    EXPECT_EQ(200, next.status) << one.path << ": " << next.body;
  }
  // Still the one page from the top: the start that ran out of memory added none.
  EXPECT_EQ(1u, router.page_count());
}

TEST_F(ServeRoutes, SendsEachPathToItsWorkAndTheRestTo404) {
  // The kind depends on method and path together: HEAD on the list counts as GET does, while POST
  // on /api/state matches no route.
  struct {
    const char* method;
    const char* path;
    SERVE_WORK_KIND_TYPE work;
  } cases[] = {
      {"GET", "/api/find", SERVE_WORK_LONG},
      {"POST", "/api/save", SERVE_WORK_LONG},
      {"POST", "/api/replace", SERVE_WORK_LONG},
      {"GET", "/api/texts", SERVE_WORK_LONG},
      {"HEAD", "/api/texts", SERVE_WORK_LONG},
      {"GET", "/api/state", SERVE_WORK_QUICK},
      {"POST", "/api/edit", SERVE_WORK_QUICK},
      {"GET", "/", SERVE_WORK_AT_ONCE},
      {"GET", "/app.js", SERVE_WORK_AT_ONCE},
      {"POST", "/api/state", SERVE_WORK_AT_ONCE},
      {"GET", "/api/nothing", SERVE_WORK_AT_ONCE},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(one.work, serve_work_of(one.method, one.path))
        << one.method << " " << one.path;
  }
  // No session is passed, so the static files are answered without a page.
  EXPECT_EQ(200, ask("GET", "/").status);
  EXPECT_EQ(200, ask("HEAD", "/app.js").status);
  EXPECT_EQ(404, ask("GET", "/api/nothing").status);
  EXPECT_EQ(404, ask("POST", "/app.js").status);
  // That file does exist on the fake disk, yet a path that climbs to it is answered as unknown.
  EXPECT_EQ(404, ask("GET", "/../arena2/text.rsc").status);
}

}  // namespace
