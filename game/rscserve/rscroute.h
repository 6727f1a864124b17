#ifndef GAME_RSCSERVE_RSCROUTE_H
#define GAME_RSCSERVE_RSCROUTE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/rsclib/rscedit.h"
#include "game/rscserve/rscapi.h"
#include "game/rscserve/rscguard.h"

// The editor's routes on plain values: the pages (each a session of its
// own), their start codes, and the answer to each request that the checks
// of rscguard.h let through. The HTTP module reads a request off the wire,
// asks serve_work_of where its work is to run, hands it here on that thread
// and writes the answer back; nothing here knows the wire.
//
// A page's session is freed when the page has not been heard from for
// page_idle_limit_ms (its poll of /api/state comes each second) and holds no
// pending edits; one with pending edits is kept, as they are the user's work,
// and once max_pages are held a new start is refused with 503 and a reason.

// Where a request's work runs. Static files and refusals take no time and
// are answered on the I/O thread; a page's request, which may wait for its
// page's lock, on the pool of quick work; one that may take long (a find,
// a replace, a Save, the list or a reading of a big file) on a pool of its
// own, so that it never holds a quick one back.
enum SERVE_WORK_KIND_TYPE : int16_t {
  SERVE_WORK_AT_ONCE = 0,
  SERVE_WORK_QUICK = 1,
  SERVE_WORK_LONG = 2,
};

// A request as the routes read it: its method, its path (decoded, without
// the query), the first value of each query parameter, the page's secret
// (serve_session_header) and its body.
struct SERVE_ROUTE_REQUEST_TYPE {
  std::string method;
  std::string path;
  SERVE_QUERY_TYPE query;
  std::string session;
  std::string body;
};

// An answer: its status, media type and body, and the headers it adds.
struct SERVE_REPLY_TYPE {
  int32_t status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The media type of every JSON answer.
constexpr const char* serve_json_type = "application/json; charset=utf-8";
// {"error": why} with the status, as JSON.
SERVE_REPLY_TYPE serve_refused(int32_t status, const std::string& why);

// The work kind of a route; SERVE_WORK_AT_ONCE for a path no route has
// (answered 404).
SERVE_WORK_KIND_TYPE serve_work_of(const std::string& method,
                                   const std::string& path);

// A page unheard from this long with no pending edits is freed.
constexpr int32_t serve_page_idle_ms = 120000;
// The most pages held at once: each that read other bytes of the file than
// the others holds a copy of its own.
constexpr size_t serve_max_pages = 32;

struct EDITOR_PAGE_TYPE;

class EDITOR_ROUTER_TYPE {
 public:
  explicit EDITOR_ROUTER_TYPE(std::string file_name);
  ~EDITOR_ROUTER_TYPE();
  EDITOR_ROUTER_TYPE(const EDITOR_ROUTER_TYPE&) = delete;
  EDITOR_ROUTER_TYPE& operator=(const EDITOR_ROUTER_TYPE&) = delete;

  // A session already read, for the first page to start while the file on
  // disk is still what it read.
  void keep_for_first_page(std::unique_ptr<EDIT_SESSION_TYPE> session);
  // Where the server listens, for the start addresses and the checks.
  void set_bound(const std::string& bind, int32_t port);
  // The checks' view of this server: its names, port and live sessions.
  const SERVE_GUARD_TYPE& guard() const { return guard_; }
  // A fresh address that starts one page, once (serve_address).
  std::string new_start_address();

  // The answer to a request the checks let through. A request that runs
  // out of memory is answered 503 with "rsctool: out of memory while ..."
  // naming its work, the memory it took given back as its work unwinds;
  // the server goes on serving.
  SERVE_REPLY_TYPE answer(const SERVE_ROUTE_REQUEST_TYPE& request);

  // The edits pending in all pages, and in how many pages they are.
  size_t unsaved_edits(size_t& pages) const;
  // Marks the server as stopping (each page's state says so) and waits
  // until each page with pending edits has fetched them as a PO file
  // (/api/pending.po), or limit_ms has passed. The pages that did not.
  size_t tell_pages_of_stop(int32_t limit_ms);
  // Stops every find under way and every find to come, as the server ends.
  void end_finds() { finds_ended_ = true; }
  // The pages held now.
  size_t page_count() const;

  // For the tests: how long a page may be unheard from, and a call made
  // before each request's work with the route's path (it may throw, as the
  // work itself may).
  void set_page_idle_limit_ms(int32_t limit_ms) { idle_limit_ms_ = limit_ms; }
  std::function<void(const std::string& path)> before_work;

 private:
  struct ROUTE_TYPE;
  std::shared_ptr<EDITOR_PAGE_TYPE> page_of(const std::string& secret);
  std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> all_pages() const;
  bool take_start_code(const std::string& code);
  SERVE_REPLY_TYPE start_page(const std::string& body);
  std::shared_ptr<EDIT_SNAPSHOT_TYPE> snapshot_to_share();
  bool wait_for_file_lock();
  void free_idle_pages();
  void add_routes();
  SERVE_REPLY_TYPE run_route(const ROUTE_TYPE& route,
                             const SERVE_ROUTE_REQUEST_TYPE& request);

  std::string file_name_;
  // The record-file library keeps process-wide state (its error code, the
  // log): one load or Save at a time, of any page.
  std::mutex library_;
  mutable std::mutex table_;  // pages_, start_codes_, spare_, last_sweep_
  std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> pages_;
  std::vector<std::string> start_codes_;  // each good for one start
  // The snapshot read at start, for the first page while it is still the
  // file on disk.
  std::unique_ptr<EDIT_SESSION_TYPE> spare_;
  int64_t last_sweep_ms_ = 0;
  std::string bound_address_;
  SERVE_GUARD_TYPE guard_;
  std::vector<ROUTE_TYPE> routes_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finds_ended_{false};
  std::atomic<int32_t> idle_limit_ms_{serve_page_idle_ms};
};

#endif
