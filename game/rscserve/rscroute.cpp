#include "game/rscserve/rscroute.h"

#include <chrono>
#include <exception>
#include <new>
#include <shared_mutex>

#include "game/COMMON/rsclock.h"
#include "game/rsclib/rsctext.h"
#include "game/rscserve/rscassets.h"
#include "game/rsctool/rsccommand.h"
#include "platform/psystem.h"

namespace {

// How long a Save waits for another program's lock on the file before it
// answers that the file is locked: long enough for a quillon run, short
// enough that the person is not left waiting.
constexpr int32_t save_wait_ms = 3000;
// Idle pages are looked for at most this often, on the back of a request.
constexpr int64_t sweep_every_ms = 1000;
// A stopping server looks this often whether every page took its edits.
constexpr int32_t stop_poll_ms = 50;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SERVE_REPLY_TYPE json_reply(int32_t status, const SERVE_JSON_TYPE& body) {
  SERVE_REPLY_TYPE reply;
  reply.status = status;
  reply.content_type = serve_json_type;
  reply.body = serve_dump(body);
  return reply;
}

SERVE_REPLY_TYPE json_reply(const SERVE_ANSWER_TYPE& answer) {
  return json_reply(answer.status, answer.body);
}

// The page and its files, by path ("/" is the page itself).
bool is_asset_path(const std::string& path) {
  if (path == "/") return true;
  for (size_t i = 0; i < web_asset_count; ++i) {
    if (path == web_assets[i].path) return true;
  }
  return false;
}

SERVE_REPLY_TYPE asset_reply(const std::string& path) {
  const std::string& name = path == "/" ? std::string("/index.html") : path;
  for (size_t i = 0; i < web_asset_count; ++i) {
    if (name == web_assets[i].path) {
      SERVE_REPLY_TYPE reply;
      reply.content_type = web_assets[i].content_type;
      reply.body.assign(reinterpret_cast<const char*>(web_assets[i].data),
                        web_assets[i].size);
      return reply;
    }
  }
  return serve_refused(404, "no such page");
}

// How a route holds its page while its work runs: not at all, shared with
// the page's other reads, or alone.
enum PAGE_HOLD_TYPE : int16_t {
  HOLD_NONE = 0,
  HOLD_SHARED = 1,
  HOLD_ALONE = 2,
};

}  // namespace

// One page's session: its own reading of the file (its snapshot, shared
// with the pages that read the same bytes) and its own pending edits, so
// that no page's Save commits another's edits and each page's Save is
// judged against the file as that page read it.
struct EDITOR_PAGE_TYPE {
  explicit EDITOR_PAGE_TYPE(std::unique_ptr<EDIT_SESSION_TYPE> own)
      : session(std::move(own)) {}
  std::string secret;
  std::unique_ptr<EDIT_SESSION_TYPE> session;
  // Reads share it; changes, reloads and the commit of a Save take it
  // alone. A Save waits for another program's lock before it takes it.
  std::shared_mutex lock;
  // The number of the page's latest find; an older find that sees another
  // number stops.
  std::atomic<uint64_t> latest_find{0};
  // Set once the page fetched its edits after the server began to stop.
  std::atomic<bool> took_edits{false};
  // When a request of the page last came (now_ms).
  std::atomic<int64_t> heard_ms{0};
};

// One route: its method and path, where its work runs, what it does (for
// the answer when it runs out of memory), how it holds its page (null for
// the routes that need none) and its work.
struct EDITOR_ROUTER_TYPE::ROUTE_TYPE {
  const char* method;
  const char* path;
  SERVE_WORK_KIND_TYPE work;
  const char* doing;
  bool on_page;
  PAGE_HOLD_TYPE hold;
  std::function<SERVE_REPLY_TYPE(EDITOR_PAGE_TYPE* page,
                                 const SERVE_ROUTE_REQUEST_TYPE& request)>
      run;
};

namespace {

// The routes' methods, paths and kinds of work, for serve_work_of, which
// the HTTP module asks before the router exists on that thread; the
// router's own table is checked against it as it is built.
struct ROUTE_KIND_TYPE {
  const char* method;
  const char* path;
  SERVE_WORK_KIND_TYPE work;
};
constexpr ROUTE_KIND_TYPE route_kinds[] = {
    {"POST", serve_start_path, SERVE_WORK_LONG},
    {"POST", "/api/new-page", SERVE_WORK_QUICK},
    {"GET", "/api/state", SERVE_WORK_QUICK},
    {"GET", "/api/pending.po", SERVE_WORK_QUICK},
    {"GET", "/api/texts", SERVE_WORK_LONG},
    {"GET", "/api/pending", SERVE_WORK_QUICK},
    {"GET", "/api/find", SERVE_WORK_LONG},
    {"POST", "/api/draft", SERVE_WORK_QUICK},
    {"GET", "/api/text", SERVE_WORK_QUICK},
    {"POST", "/api/edit", SERVE_WORK_QUICK},
    {"POST", "/api/add", SERVE_WORK_QUICK},
    {"POST", "/api/remove", SERVE_WORK_QUICK},
    {"POST", "/api/revert", SERVE_WORK_QUICK},
    {"POST", "/api/keep", SERVE_WORK_QUICK},
    {"POST", "/api/replace", SERVE_WORK_LONG},
    {"POST", "/api/save", SERVE_WORK_LONG},
    {"POST", "/api/reload", SERVE_WORK_LONG},
};

// HEAD is answered as GET, without the body.
bool same_method(const std::string& asked, const char* route) {
  return asked == route || (asked == "HEAD" && std::string(route) == "GET");
}

const ROUTE_KIND_TYPE* route_kind_of(const std::string& method,
                                     const std::string& path) {
  for (const ROUTE_KIND_TYPE& kind : route_kinds) {
    if (path == kind.path && same_method(method, kind.method)) return &kind;
  }
  return nullptr;
}

}  // namespace

SERVE_REPLY_TYPE serve_refused(int32_t status, const std::string& why) {
  return json_reply(status, serve_refusal(why));
}

SERVE_WORK_KIND_TYPE serve_work_of(const std::string& method,
                                   const std::string& path) {
  const ROUTE_KIND_TYPE* kind = route_kind_of(method, path);
  return kind != nullptr ? kind->work : SERVE_WORK_AT_ONCE;
}

EDITOR_ROUTER_TYPE::EDITOR_ROUTER_TYPE(std::string file_name)
    : file_name_(std::move(file_name)) {
  guard_.is_session = [this](const std::string& secret) {
    return page_of(secret) != nullptr;
  };
  add_routes();
}

EDITOR_ROUTER_TYPE::~EDITOR_ROUTER_TYPE() = default;

void EDITOR_ROUTER_TYPE::keep_for_first_page(
    std::unique_ptr<EDIT_SESSION_TYPE> session) {
  std::lock_guard<std::mutex> hold(table_);
  spare_ = std::move(session);
}

void EDITOR_ROUTER_TYPE::set_bound(const std::string& bind, int32_t port) {
  bound_address_ = bind;
  guard_.port = port;
  guard_.allowed = serve_allowed_hosts(bind, port);
}

std::shared_ptr<EDITOR_PAGE_TYPE> EDITOR_ROUTER_TYPE::page_of(
    const std::string& secret) {
  std::lock_guard<std::mutex> hold(table_);
  std::shared_ptr<EDITOR_PAGE_TYPE> found;
  // Every secret is compared, so the time taken tells nothing of which.
  for (const auto& page : pages_) {
    if (serve_same_secret(secret, page->secret)) found = page;
  }
  return found;
}

std::string EDITOR_ROUTER_TYPE::new_start_address() {
  std::string code = serve_new_token();
  std::lock_guard<std::mutex> hold(table_);
  start_codes_.push_back(code);
  return serve_address(bound_address_, guard_.port, code);
}

bool EDITOR_ROUTER_TYPE::take_start_code(const std::string& code) {
  std::lock_guard<std::mutex> hold(table_);
  auto found = start_codes_.end();
  for (auto it = start_codes_.begin(); it != start_codes_.end(); ++it) {
    if (serve_same_secret(code, *it)) found = it;
  }
  if (found == start_codes_.end()) return false;
  start_codes_.erase(found);
  return true;
}

// Frees the pages unheard from for the idle limit that hold no pending
// edits. A page busy with a request (its lock taken alone) is not idle.
void EDITOR_ROUTER_TYPE::free_idle_pages() {
  int64_t now = now_ms();
  std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> freed;
  std::lock_guard<std::mutex> hold(table_);
  last_sweep_ms_ = now;
  for (auto it = pages_.begin(); it != pages_.end();) {
    EDITOR_PAGE_TYPE& page = **it;
    bool idle = now - page.heard_ms.load() >= idle_limit_ms_.load();
    std::shared_lock<std::shared_mutex> reading(page.lock, std::try_to_lock);
    if (idle && reading.owns_lock() && page.session->pending().empty()) {
      // Given up once the table's lock is let go: a page's last request
      // may still hold it.
      freed.push_back(*it);
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t EDITOR_ROUTER_TYPE::page_count() const {
  std::lock_guard<std::mutex> hold(table_);
  return pages_.size();
}

// POST /api/start {"start": CODE}: a new page with its own session, the
// file read for it, and its secret.
SERVE_REPLY_TYPE EDITOR_ROUTER_TYPE::start_page(const std::string& body) {
  SERVE_JSON_TYPE json = SERVE_JSON_TYPE::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("start") ||
      !json["start"].is_string()) {
    return serve_refused(400, "send {\"start\": CODE} as JSON");
  }
  free_idle_pages();
  if (page_count() >= serve_max_pages) {
    return serve_refused(
        503, format_text("this server holds %zu pages, the most it can, each "
                         "with edits not saved or heard from in the last %d "
                         "seconds; save or revert a page's edits and close "
                         "it, or stop the server and serve again",
                         serve_max_pages, idle_limit_ms_.load() / 1000));
  }
  if (!take_start_code(json["start"].get<std::string>())) {
    return serve_refused(403,
                         "this start address was used already; ask rsctool "
                         "serve or an open page for a new one");
  }
  std::unique_ptr<EDIT_SESSION_TYPE> session;
  {
    std::lock_guard<std::mutex> hold(table_);
    session = std::move(spare_);
  }
  // The start's snapshot serves the first page while it is still the file
  // on disk, rather than be read again.
  if (session == nullptr || session->changed_on_disk()) {
    session = std::make_unique<EDIT_SESSION_TYPE>(file_name_);
    std::string error;
    std::lock_guard<std::mutex> hold(library_);
    if (!session->load(error, snapshot_to_share())) {
      return serve_refused(500, error);
    }
  }
  session->set_save_wait_limit_ms(save_wait_ms);
  auto page = std::make_shared<EDITOR_PAGE_TYPE>(std::move(session));
  page->secret = serve_new_token();
  page->heard_ms = now_ms();
  std::lock_guard<std::mutex> hold(table_);
  pages_.push_back(page);
  return json_reply(200, {{"session", page->secret}});
}

// A page's snapshot whose file the name still leads to, for a load to
// share when the file still holds its bytes; null when there is none. Each
// page is looked at under its own lock alone, never two at once, so this
// waits for no page's find and for a change only while it is made.
std::shared_ptr<EDIT_SNAPSHOT_TYPE> EDITOR_ROUTER_TYPE::snapshot_to_share() {
  for (const auto& page : all_pages()) {
    std::shared_lock<std::shared_mutex> reading(page->lock);
    if (!page->session->changed_on_disk()) return page->session->snapshot();
  }
  return nullptr;
}

// Waits for another program's lock on the file, at most save_wait_ms, with
// no page held meanwhile: the page's reads go on while its Save waits.
bool EDITOR_ROUTER_TYPE::wait_for_file_lock() {
  RSC_LOCK_TYPE probe;
  probe.set_wait_limit_ms(save_wait_ms);
  probe.acquire(file_name_.c_str(), true);
  return !probe.gave_up();
}

void EDITOR_ROUTER_TYPE::add_routes() {
  using REQUEST = SERVE_ROUTE_REQUEST_TYPE;
  auto add = [this](const char* method, const char* path, const char* doing,
                    bool on_page, PAGE_HOLD_TYPE hold, auto run) {
    const ROUTE_KIND_TYPE* kind = route_kind_of(method, path);
    ROUTE_TYPE route;
    route.method = method;
    route.path = path;
    route.work = kind != nullptr ? kind->work : SERVE_WORK_AT_ONCE;
    route.doing = doing;
    route.on_page = on_page;
    route.hold = hold;
    route.run = run;
    routes_.push_back(std::move(route));
  };
  add("POST", serve_start_path, "starting a page", false, HOLD_NONE,
      [this](EDITOR_PAGE_TYPE*, const REQUEST& request) {
        return start_page(request.body);
      });
  add("POST", "/api/new-page", "making a start address", true, HOLD_NONE,
      [this](EDITOR_PAGE_TYPE*, const REQUEST&) {
        return json_reply(200, {{"address", new_start_address()}});
      });
  add("GET", "/api/state", "reading the state", true, HOLD_SHARED,
      [this](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        SERVE_JSON_TYPE state = serve_state_json(*page->session);
        state["stopping"] = stopping_.load();
        return json_reply(200, state);
      });
  add("GET", "/api/pending.po", "writing the pending edits as a PO file", true,
      HOLD_SHARED, [this](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        size_t skipped = 0;
        SERVE_REPLY_TYPE reply;
        reply.content_type = "text/x-gettext-translation; charset=utf-8";
        reply.body = serve_pending_po(*page->session, skipped);
        reply.headers = {{"Content-Disposition",
                          "attachment; filename=\"pending-edits.po\""},
                         {"X-Rsctool-Skipped", std::to_string(skipped)}};
        if (stopping_) page->took_edits = true;
        return reply;
      });
  add("GET", "/api/texts", "listing the texts", true, HOLD_SHARED,
      [](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        SERVE_REPLY_TYPE reply;
        reply.content_type = serve_json_type;
        reply.body = serve_texts_json(*page->session);
        return reply;
      });
  add("GET", "/api/pending", "listing the pending edits", true, HOLD_SHARED,
      [](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        return json_reply(200, serve_pending_json(*page->session));
      });
  add("GET", "/api/find", "finding in the texts", true, HOLD_SHARED,
      [this](EDITOR_PAGE_TYPE* page, const REQUEST& request) {
        uint64_t mine = ++page->latest_find;
        return json_reply(serve_find(
            *page->session, serve_read_find_query(request.query),
            [this, page, mine] {
              return finds_ended_.load() || page->latest_find.load() != mine;
            }));
      });
  // A draft is read against nothing of the page's, so it waits for no
  // change or Save of it.
  add("POST", "/api/draft", "reading a draft", true, HOLD_NONE,
      [](EDITOR_PAGE_TYPE*, const REQUEST& request) {
        return json_reply(serve_draft(request.body));
      });
  add("GET", "/api/text", "reading a text", true, HOLD_SHARED,
      [](EDITOR_PAGE_TYPE* page, const REQUEST& request) {
        return json_reply(serve_text(*page->session, request.query));
      });
  static const struct {
    const char* path;
    SERVE_CHANGE_KIND_TYPE kind;
    const char* doing;
  } changes[] = {{"/api/edit", SERVE_CHANGE_EDIT, "applying an edit"},
                 {"/api/add", SERVE_CHANGE_ADD, "adding a text"},
                 {"/api/remove", SERVE_CHANGE_REMOVE, "removing a text"},
                 {"/api/revert", SERVE_CHANGE_REVERT, "reverting an edit"},
                 {"/api/keep", SERVE_CHANGE_KEEP, "keeping an edit"}};
  for (const auto& change : changes) {
    SERVE_CHANGE_KIND_TYPE kind = change.kind;
    add("POST", change.path, change.doing, true, HOLD_ALONE,
        [kind](EDITOR_PAGE_TYPE* page, const REQUEST& request) {
          return json_reply(serve_change(*page->session, kind, request.body));
        });
  }
  // A replace works on the page's texts alone, as an edit does.
  add("POST", "/api/replace", "replacing in the texts", true, HOLD_ALONE,
      [](EDITOR_PAGE_TYPE* page, const REQUEST& request) {
        return json_reply(serve_replace(*page->session, request.body));
      });
  add("POST", "/api/save", "saving the file", true, HOLD_NONE,
      [this](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        std::lock_guard<std::mutex> one_at_a_time(library_);
        if (!wait_for_file_lock()) {
          std::shared_lock<std::shared_mutex> hold(page->lock);
          return json_reply(423, {{"result", "locked"},
                                  {"message", save_locked_message},
                                  {"refused", SERVE_JSON_TYPE::array()},
                                  {"state", serve_state_json(*page->session)}});
        }
        std::unique_lock<std::shared_mutex> hold(page->lock);
        return json_reply(serve_save(*page->session, start_run_log));
      });
  add("POST", "/api/reload", "reading the file again", true, HOLD_NONE,
      [this](EDITOR_PAGE_TYPE* page, const REQUEST&) {
        std::lock_guard<std::mutex> one_at_a_time(library_);
        // Before the page is held: the search takes each page's lock, this
        // one's too.
        std::shared_ptr<EDIT_SNAPSHOT_TYPE> like = snapshot_to_share();
        std::unique_lock<std::shared_mutex> hold(page->lock);
        return json_reply(serve_reload(*page->session, like));
      });
}

SERVE_REPLY_TYPE EDITOR_ROUTER_TYPE::run_route(
    const ROUTE_TYPE& route, const SERVE_ROUTE_REQUEST_TYPE& request) {
  bool sweep = false;
  {
    std::lock_guard<std::mutex> hold(table_);
    sweep = now_ms() - last_sweep_ms_ >= sweep_every_ms;
  }
  if (sweep) free_idle_pages();
  std::shared_ptr<EDITOR_PAGE_TYPE> page;
  if (route.on_page) {
    // The checks let only a live session through, but the page may have
    // been freed since.
    page = page_of(request.session);
    if (page == nullptr) {
      return serve_refused(403, "this page's session has ended");
    }
    page->heard_ms = now_ms();
  }
  if (before_work) before_work(route.path);
  if (route.hold == HOLD_SHARED) {
    std::shared_lock<std::shared_mutex> hold(page->lock);
    return route.run(page.get(), request);
  }
  if (route.hold == HOLD_ALONE) {
    std::unique_lock<std::shared_mutex> hold(page->lock);
    return route.run(page.get(), request);
  }
  return route.run(page.get(), request);
}

SERVE_REPLY_TYPE EDITOR_ROUTER_TYPE::answer(
    const SERVE_ROUTE_REQUEST_TYPE& request) {
  for (const ROUTE_TYPE& route : routes_) {
    if (request.path != route.path ||
        !same_method(request.method, route.method))
      continue;
    try {
      return run_route(route, request);
    } catch (const std::bad_alloc&) {
      // The reply is small and made once the work's memory is given back.
      return serve_refused(
          503, format_text("rsctool: out of memory while %s", route.doing));
    } catch (const std::exception&) {
      return serve_refused(500, "the server failed inside this request");
    }
  }
  if (request.method != "POST" && is_asset_path(request.path)) {
    return asset_reply(request.path);
  }
  return serve_refused(404, "no such page");
}

// The pages held now, each looked at afterwards under its own lock alone:
// the table is never held while a page's lock is waited for, as every
// request's check reads the table.
std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> EDITOR_ROUTER_TYPE::all_pages()
    const {
  std::lock_guard<std::mutex> hold(table_);
  return pages_;
}

size_t EDITOR_ROUTER_TYPE::unsaved_edits(size_t& pages) const {
  size_t edits = 0;
  pages = 0;
  for (const auto& page : all_pages()) {
    std::shared_lock<std::shared_mutex> reading(page->lock);
    size_t count = page->session->pending().size();
    edits += count;
    if (count > 0) ++pages;
  }
  return edits;
}

size_t EDITOR_ROUTER_TYPE::tell_pages_of_stop(int32_t limit_ms) {
  stopping_ = true;
  for (int32_t waited = 0;; waited += stop_poll_ms) {
    size_t waiting = 0;
    for (const auto& page : all_pages()) {
      std::shared_lock<std::shared_mutex> reading(page->lock);
      if (!page->session->pending().empty() && !page->took_edits) ++waiting;
    }
    if (waiting == 0 || waited >= limit_ms) return waiting;
    psys_sleep_milliseconds(stop_poll_ms);
  }
}
