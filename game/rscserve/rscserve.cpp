#include "game/rscserve/rscserve.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "game/COMMON/rsccommit.h"
#include "game/COMMON/rsclock.h"
#include "game/rsclib/rsctext.h"
#include "game/rscserve/rscassets.h"
#include "game/rscserve/rscguard.h"
#include "game/rsctool/rscservecmd.h"
#include "platform/pconsole.h"
#include "platform/pexec.h"
#include "platform/pfile.h"
#include "platform/pkeys.h"
#include "platform/ppath.h"
#include "platform/pstream.h"
#include "platform/psystem.h"

namespace {

// Idle connections are dropped soon, so a browser's spare connections never
// hold the workers.
constexpr time_t keep_alive_seconds = 2;
constexpr time_t read_timeout_seconds = 10;
// The library gives each connection a worker thread for as long as it is
// open, and its timeout counts from the last byte, not from the request's
// start: a client that sends a byte every few seconds holds its worker for
// good. So many workers wait that a few hundred such connections still
// leave the pages theirs; each costs a stack that is mostly never touched.
constexpr size_t worker_threads = 256;
// How long a Save waits for another program's lock on the file before it
// answers that the file is locked: long enough for a quillon run, short
// enough that the person is not left waiting.
constexpr int32_t save_wait_ms = 3000;
// Pages that read the same bytes of the file share one snapshot of it, but
// each page that read other bytes (a page that saved, and those that did not
// reload since) holds one of its own; past this many pages, a start is
// refused rather than the memory run out.
constexpr size_t max_pages = 32;

// A page asks for the state each second; a stopping server gives each page
// this long to take its edits, and looks this often whether all did.
constexpr int32_t stop_notice_ms = 5000;
constexpr int32_t stop_poll_ms = 50;

// The file that hands a start address to the browser: the user's alone.
constexpr int32_t browser_file_mode = 0600;

constexpr const char* json_type = "application/json; charset=utf-8";
constexpr const char* security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

void reply(httplib::Response& res, int32_t status,
           const SERVE_JSON_TYPE& body) {
  res.status = status;
  res.set_content(serve_dump(body), json_type);
}

void reply(httplib::Response& res, const SERVE_ANSWER_TYPE& answer) {
  reply(res, answer.status, answer.body);
}

void refuse(httplib::Response& res, int32_t status, const std::string& why) {
  reply(res, status, serve_refusal(why));
}

// A Content-Length's value; one that is no number, or past 64 bits, as the
// most there can be, which the checks refuse as too large.
uint64_t length_of(const std::string& text) {
  constexpr uint64_t most = UINT64_MAX;
  if (text.empty()) return most;
  uint64_t length = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9' || length > (most - 9) / 10) return most;
    length = length * 10 + static_cast<uint64_t>(digit - '0');
  }
  return length;
}

// The parts of a request that the checks read, each header by its first
// value as the library gives it.
SERVE_REQUEST_TYPE request_of(const httplib::Request& req) {
  SERVE_REQUEST_TYPE request;
  request.method = req.method;
  request.path = req.path;
  request.host_count = req.get_header_value_count("Host");
  request.host = req.get_header_value("Host");
  request.session = req.get_header_value(serve_session_header);
  request.origin = req.get_header_value("Origin");
  request.has_transfer_encoding = req.has_header("Transfer-Encoding");
  request.has_content_length = req.has_header("Content-Length");
  if (request.has_content_length) {
    request.content_length = length_of(req.get_header_value("Content-Length"));
  }
  request.content_type = req.get_header_value("Content-Type");
  return request;
}

// The query's parameters, each by its first value as get_param_value gives
// it.
SERVE_QUERY_TYPE query_of(const httplib::Request& req) {
  SERVE_QUERY_TYPE query;
  for (const auto& [name, value] : req.params) query.emplace(name, value);
  return query;
}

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
};

struct EDITOR_SERVER_TYPE::IMPL_TYPE {
  std::string file_name;
  httplib::Server server;
  // The record-file library keeps process-wide state (its error code, the
  // log): one load or Save at a time, of any page.
  std::mutex library;
  std::mutex table;  // pages, start_codes and spare
  std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> pages;
  std::vector<std::string> start_codes;  // each good for one start
  // The snapshot read at start, for the first page while it is still the
  // file on disk.
  std::unique_ptr<EDIT_SESSION_TYPE> spare;
  std::string bound_address;
  SERVE_GUARD_TYPE guard;
  std::atomic<bool> stopping{false};

  explicit IMPL_TYPE(std::string name) : file_name(std::move(name)) {
    guard.is_session = [this](const std::string& secret) {
      return page_of(secret) != nullptr;
    };
  }

  std::shared_ptr<EDITOR_PAGE_TYPE> page_of(const std::string& secret);
  std::string new_start_address();
  bool take_start_code(const std::string& code);
  SERVE_ANSWER_TYPE start_page(const std::string& body);
  std::shared_ptr<EDIT_SNAPSHOT_TYPE> snapshot_to_share();
  bool wait_for_file_lock();
  httplib::Server::HandlerResponse check(const httplib::Request& req,
                                         httplib::Response& res);
  void routes();
  void serve_asset(const httplib::Request& req, httplib::Response& res);
};

std::shared_ptr<EDITOR_PAGE_TYPE> EDITOR_SERVER_TYPE::IMPL_TYPE::page_of(
    const std::string& secret) {
  std::lock_guard<std::mutex> hold(table);
  std::shared_ptr<EDITOR_PAGE_TYPE> found;
  // Every secret is compared, so the time taken tells nothing of which.
  for (const auto& page : pages) {
    if (serve_same_secret(secret, page->secret)) found = page;
  }
  return found;
}

std::string EDITOR_SERVER_TYPE::IMPL_TYPE::new_start_address() {
  std::string code = serve_new_token();
  std::lock_guard<std::mutex> hold(table);
  start_codes.push_back(code);
  return serve_address(bound_address, guard.port, code);
}

bool EDITOR_SERVER_TYPE::IMPL_TYPE::take_start_code(const std::string& code) {
  std::lock_guard<std::mutex> hold(table);
  auto found = start_codes.end();
  for (auto it = start_codes.begin(); it != start_codes.end(); ++it) {
    if (serve_same_secret(code, *it)) found = it;
  }
  if (found == start_codes.end()) return false;
  start_codes.erase(found);
  return true;
}

// POST /api/start {"start": CODE}: a new page with its own session, the
// file read for it, and its secret.
SERVE_ANSWER_TYPE EDITOR_SERVER_TYPE::IMPL_TYPE::start_page(
    const std::string& body) {
  SERVE_JSON_TYPE json = SERVE_JSON_TYPE::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("start") ||
      !json["start"].is_string()) {
    return {400, serve_refusal("send {\"start\": CODE} as JSON")};
  }
  {
    std::lock_guard<std::mutex> hold(table);
    if (pages.size() >= max_pages) {
      return {503, serve_refusal("this server has started as many pages as "
                                 "it holds; stop it and serve again")};
    }
  }
  if (!take_start_code(json["start"].get<std::string>())) {
    return {403, serve_refusal("this start address was used already; ask "
                               "rsctool serve or an open page for a new one")};
  }
  std::unique_ptr<EDIT_SESSION_TYPE> session;
  {
    std::lock_guard<std::mutex> hold(table);
    session = std::move(spare);
  }
  // The start's snapshot serves the first page while it is still the file
  // on disk, rather than be read again.
  if (session == nullptr || session->changed_on_disk()) {
    session = std::make_unique<EDIT_SESSION_TYPE>(file_name);
    std::string error;
    std::lock_guard<std::mutex> hold(library);
    if (!session->load(error, snapshot_to_share())) {
      return {500, serve_refusal(error)};
    }
  }
  session->set_save_wait_limit_ms(save_wait_ms);
  auto page = std::make_shared<EDITOR_PAGE_TYPE>(std::move(session));
  page->secret = serve_new_token();
  std::lock_guard<std::mutex> hold(table);
  pages.push_back(page);
  return {200, {{"session", page->secret}}};
}

// A page's snapshot whose file the name still leads to, for a load to
// share when the file still holds its bytes; null when there is none. Each
// page is looked at under its own lock alone, never two at once, so this
// waits for no page's find and for a change only while it is made.
std::shared_ptr<EDIT_SNAPSHOT_TYPE>
EDITOR_SERVER_TYPE::IMPL_TYPE::snapshot_to_share() {
  std::vector<std::shared_ptr<EDITOR_PAGE_TYPE>> all;
  {
    std::lock_guard<std::mutex> hold(table);
    all = pages;
  }
  for (const auto& page : all) {
    std::shared_lock<std::shared_mutex> reading(page->lock);
    if (!page->session->changed_on_disk()) return page->session->snapshot();
  }
  return nullptr;
}

// Waits for another program's lock on the file, at most save_wait_ms, with
// no page held meanwhile: the page's reads go on while its Save waits.
bool EDITOR_SERVER_TYPE::IMPL_TYPE::wait_for_file_lock() {
  RSC_LOCK_TYPE probe;
  probe.set_wait_limit_ms(save_wait_ms);
  probe.acquire(file_name.c_str(), true);
  return !probe.gave_up();
}

httplib::Server::HandlerResponse EDITOR_SERVER_TYPE::IMPL_TYPE::check(
    const httplib::Request& req, httplib::Response& res) {
  using HANDLED = httplib::Server::HandlerResponse;
  res.set_header("Content-Security-Policy", security_policy);
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  SERVE_VERDICT_TYPE verdict = serve_check_request(request_of(req), guard);
  if (verdict.kind == SERVE_PASS) return HANDLED::Unhandled;
  refuse(res, verdict.status, verdict.reason);
  // A refused request's body is never read, so the connection cannot be
  // read on: it ends with this answer.
  res.set_header("Connection", "close");
  return HANDLED::Handled;
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::serve_asset(const httplib::Request& req,
                                                httplib::Response& res) {
  std::string path = req.path == "/" ? "/index.html" : req.path;
  for (size_t i = 0; i < web_asset_count; ++i) {
    if (path == web_assets[i].path) {
      res.set_content(reinterpret_cast<const char*>(web_assets[i].data),
                      web_assets[i].size, web_assets[i].content_type);
      return;
    }
  }
  refuse(res, 404, "no such page");
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::routes() {
  // Each API handler works on the page its session header names (the
  // checks have let only a live one through). A request that runs out of
  // memory is answered 503, the memory it took given back as its work
  // unwinds, and the server goes on serving the next.
  auto on_page = [this](auto work) {
    return [this, work](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<EDITOR_PAGE_TYPE> page =
          page_of(req.get_header_value(serve_session_header));
      if (page == nullptr) {
        refuse(res, 403, "this page's session has ended");
        return;
      }
      try {
        work(*page, req, res);
      } catch (const std::bad_alloc&) {
        refuse(res, 503, "the server ran out of memory for this request");
      }
    };
  };
  // A read shares the page; a change has it alone.
  auto reading = [on_page](auto work) {
    return on_page([work](EDITOR_PAGE_TYPE& page, const httplib::Request& req,
                          httplib::Response& res) {
      std::shared_lock<std::shared_mutex> hold(page.lock);
      work(page, req, res);
    });
  };
  auto changing = [on_page](auto work) {
    return on_page([work](EDITOR_PAGE_TYPE& page, const httplib::Request& req,
                          httplib::Response& res) {
      std::unique_lock<std::shared_mutex> hold(page.lock);
      work(page, req, res);
    });
  };
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        return check(req, res);
      });
  server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    serve_asset(req, res);
  });
  server.Get(R"(/[a-z]+\.(html|js|css))",
             [this](const httplib::Request& req, httplib::Response& res) {
               serve_asset(req, res);
             });
  server.Post(serve_start_path, [this](const httplib::Request& req,
                                       httplib::Response& res) {
    try {
      reply(res, start_page(req.body));
    } catch (const std::bad_alloc&) {
      refuse(res, 503, "the server ran out of memory to start a page");
    }
  });
  server.Post("/api/new-page", on_page([this](auto&, const auto&, auto& res) {
                reply(res, 200, {{"address", new_start_address()}});
              }));
  server.Get("/api/state", reading([this](auto& page, const auto&, auto& res) {
               SERVE_JSON_TYPE state = serve_state_json(*page.session);
               state["stopping"] = stopping.load();
               reply(res, 200, state);
             }));
  server.Get("/api/pending.po",
             reading([this](auto& page, const auto&, auto& res) {
               size_t skipped = 0;
               res.set_content(serve_pending_po(*page.session, skipped),
                               "text/x-gettext-translation; charset=utf-8");
               res.set_header("Content-Disposition",
                              "attachment; filename=\"pending-edits.po\"");
               res.set_header("X-Rsctool-Skipped", std::to_string(skipped));
               if (stopping) page.took_edits = true;
             }));
  server.Get("/api/texts", reading([](auto& page, const auto&, auto& res) {
               res.set_content(serve_texts_json(*page.session), json_type);
             }));
  server.Get("/api/pending", reading([](auto& page, const auto&, auto& res) {
               reply(res, 200, serve_pending_json(*page.session));
             }));
  server.Get("/api/find", reading([](auto& page, const auto& req, auto& res) {
               uint64_t mine = ++page.latest_find;
               reply(res, serve_find(*page.session,
                                     serve_read_find_query(query_of(req)),
                                     [&page, mine] {
                                       return page.latest_find.load() != mine;
                                     }));
             }));
  // A draft is read against nothing of the page's, so it waits for no
  // change or Save of it.
  server.Post("/api/draft", on_page([](auto&, const auto& req, auto& res) {
                reply(res, serve_draft(req.body));
              }));
  server.Get("/api/text", reading([](auto& page, const auto& req, auto& res) {
               reply(res, serve_text(*page.session, query_of(req)));
             }));
  static const struct {
    const char* path;
    SERVE_CHANGE_KIND_TYPE kind;
  } changes[] = {{"/api/edit", SERVE_CHANGE_EDIT},
                 {"/api/add", SERVE_CHANGE_ADD},
                 {"/api/remove", SERVE_CHANGE_REMOVE},
                 {"/api/revert", SERVE_CHANGE_REVERT},
                 {"/api/keep", SERVE_CHANGE_KEEP}};
  for (const auto& change : changes) {
    SERVE_CHANGE_KIND_TYPE kind = change.kind;
    server.Post(change.path,
                changing([kind](auto& page, const auto& req, auto& res) {
                  reply(res, serve_change(*page.session, kind, req.body));
                }));
  }
  // A replace works on the page's texts alone, as an edit does.
  server.Post("/api/replace",
              changing([](auto& page, const auto& req, auto& res) {
                reply(res, serve_replace(*page.session, req.body));
              }));
  server.Post("/api/save", on_page([this](auto& page, const auto&, auto& res) {
                std::lock_guard<std::mutex> one_at_a_time(library);
                if (!wait_for_file_lock()) {
                  std::shared_lock<std::shared_mutex> hold(page.lock);
                  reply(res, 423,
                        {{"result", "locked"},
                         {"message", save_locked_message},
                         {"refused", SERVE_JSON_TYPE::array()},
                         {"state", serve_state_json(*page.session)}});
                  return;
                }
                std::unique_lock<std::shared_mutex> hold(page.lock);
                reply(res, serve_save(*page.session, start_run_log));
              }));
  server.Post("/api/reload",
              on_page([this](auto& page, const auto&, auto& res) {
                std::lock_guard<std::mutex> one_at_a_time(library);
                // Before the page is held: the search takes each page's
                // lock, this one's too.
                std::shared_ptr<EDIT_SNAPSHOT_TYPE> like = snapshot_to_share();
                std::unique_lock<std::shared_mutex> hold(page.lock);
                reply(res, serve_reload(*page.session, like));
              }));
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      refuse(res, res.status, serve_library_refusal(res.status));
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "the server failed inside this request");
      });
}

EDITOR_SERVER_TYPE::EDITOR_SERVER_TYPE(std::string file_name)
    : impl(std::make_unique<IMPL_TYPE>(std::move(file_name))) {
  impl->server.new_task_queue = [] {
    return new httplib::ThreadPool(worker_threads);
  };
  // The library's default also sets SO_REUSEPORT, with which a second
  // program of the same user could listen on this very port and be handed
  // part of the page's requests. SO_REUSEADDR alone lets a restart take the
  // port back from connections still closing, and no more.
  impl->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  impl->server.set_payload_max_length(serve_max_body);
  impl->server.set_keep_alive_timeout(keep_alive_seconds);
  impl->server.set_read_timeout(read_timeout_seconds, 0);
  impl->routes();
}

EDITOR_SERVER_TYPE::~EDITOR_SERVER_TYPE() = default;

void EDITOR_SERVER_TYPE::keep_for_first_page(
    std::unique_ptr<EDIT_SESSION_TYPE> session) {
  std::lock_guard<std::mutex> hold(impl->table);
  impl->spare = std::move(session);
}

bool EDITOR_SERVER_TYPE::bind(const SERVE_OPTIONS_TYPE& options,
                              std::string& error) {
  int port = options.port;
  if (port == 0) {
    port = impl->server.bind_to_any_port(options.bind);
  } else if (!impl->server.bind_to_port(options.bind, port)) {
    port = -1;
  }
  if (port <= 0) {
    error = format_text("cannot listen on %s port %d", options.bind.c_str(),
                        options.port);
    return false;
  }
  impl->bound_address = options.bind;
  impl->guard.port = port;
  impl->guard.allowed = serve_allowed_hosts(options.bind, port);
  return true;
}

int32_t EDITOR_SERVER_TYPE::port() const {
  return impl->guard.port;
}

std::string EDITOR_SERVER_TYPE::new_start_address() {
  return impl->new_start_address();
}

size_t EDITOR_SERVER_TYPE::unsaved_edits(size_t& pages) const {
  std::lock_guard<std::mutex> hold(impl->table);
  size_t edits = 0;
  pages = 0;
  for (const auto& page : impl->pages) {
    std::shared_lock<std::shared_mutex> reading(page->lock);
    size_t count = page->session->pending().size();
    edits += count;
    if (count > 0) ++pages;
  }
  return edits;
}

size_t EDITOR_SERVER_TYPE::tell_pages_of_stop(int32_t limit_ms) {
  impl->stopping = true;
  for (int32_t waited = 0;; waited += stop_poll_ms) {
    size_t waiting = 0;
    {
      std::lock_guard<std::mutex> hold(impl->table);
      for (const auto& page : impl->pages) {
        std::shared_lock<std::shared_mutex> reading(page->lock);
        if (!page->session->pending().empty() && !page->took_edits) ++waiting;
      }
    }
    if (waiting == 0 || waited >= limit_ms) return waiting;
    psys_sleep_milliseconds(stop_poll_ms);
  }
}

void EDITOR_SERVER_TYPE::run() {
  impl->server.listen_after_bind();
}

void EDITOR_SERVER_TYPE::stop() {
  impl->server.stop();
}

// ---- The serve command -----------------------------------------------------

namespace {

// Hands a start address to the desktop's browser through a file that only
// the user can read, so that the address is in no process's arguments or
// environment (which every user of the machine may read): the browser is
// given the file's name. Returns that name, for removing the file when the
// server stops, or empty when no browser was started.
std::string open_in_browser(const std::string& address) {
  if (std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return "";
  }
  const char* temp = std::getenv("TMPDIR");
  std::string dir = temp != nullptr && *temp != '\0' ? temp : "/tmp";
  // The name holds no quote, so quoting it suffices for the shell.
  std::string name =
      dir + "/rsctool-serve-" + serve_new_token().substr(0, 16) + ".html";
  PSTREAM_TYPE* page = name.find('\'') == std::string::npos
                           ? pstream_open_private(name.c_str(), "wbx")
                           : nullptr;
  if (page == nullptr || pstream_set_mode(page, browser_file_mode) != 0) {
    if (page != nullptr) pstream_close(page);
    report("could not start a browser; open the address above");
    return "";
  }
  // The address holds only digits, letters and ":/.?=[]": nothing in it
  // needs escaping in HTML.
  pstream_printf(page,
                 "<!doctype html><meta charset=\"utf-8\">"
                 "<meta http-equiv=\"refresh\" content=\"0;url=%s\">"
                 "<title>rsctool editor</title><a href=\"%s\">Open the "
                 "editor</a>\n",
                 address.c_str(), address.c_str());
  bool written = pstream_close(page) == 0;
  if (!written || pexec_open_in_browser(name.c_str()) != 0) {
    report("could not start a browser; open the address above");
  }
  return name;
}

// The terminal's lines while the server runs, read on a thread of their
// own: an empty line asks for another page's start address; while the
// server asks whether to stop, a line is the answer. Shared with the
// reader, which may outlive the serve command blocked in its read: the
// server is set only while it exists.
struct TERMINAL_LINES_TYPE {
  std::mutex lock;
  std::condition_variable arrived;
  EDITOR_SERVER_TYPE* server = nullptr;
  bool asking = false;
  bool ended = false;
  std::vector<std::string> answers;
};

void read_terminal_lines(const std::shared_ptr<TERMINAL_LINES_TYPE>& shared) {
  std::string line;
  while (pin_read_line(line)) {
    std::lock_guard<std::mutex> hold(shared->lock);
    if (shared->asking) {
      shared->answers.push_back(line);
      shared->arrived.notify_all();
    } else if (shared->server != nullptr) {
      out_printf("Another page (the address works once):\n\n    %s\n\n",
                 shared->server->new_start_address().c_str());
    }
  }
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->ended = true;
  shared->arrived.notify_all();
}

// The person's answer to whether to stop: true for a line that starts with
// y or Y; false for any other; empty when the input ended, so that nobody
// is there to answer.
std::optional<bool> answer_of(TERMINAL_LINES_TYPE& terminal) {
  std::unique_lock<std::mutex> hold(terminal.lock);
  terminal.answers.clear();
  terminal.asking = true;
  terminal.arrived.wait(hold, [&terminal] {
    return !terminal.answers.empty() || terminal.ended;
  });
  terminal.asking = false;
  if (terminal.answers.empty()) return std::nullopt;
  const std::string& line = terminal.answers.front();
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

// Waits for a stop signal. With edits pending, a person at the terminal is
// asked first (no: serve on); with nobody to ask, every page is told and
// given stop_notice_ms to take its edits. Returns the pages that did not.
size_t stop_when_asked(EDITOR_SERVER_TYPE& server,
                       TERMINAL_LINES_TYPE* terminal) {
  for (;;) {
    psys_wait_for_stop();
    size_t pages = 0;
    size_t unsaved = server.unsaved_edits(pages);
    if (unsaved == 0) return 0;
    std::optional<bool> stop;
    if (terminal != nullptr) {
      {
        // The reader prints too; the terminal is written by one at a time.
        std::lock_guard<std::mutex> hold(terminal->lock);
        out_printf(
            "%zu %s in %zu %s not saved. Stop anyway? Type y and Enter "
            "to stop, Enter to serve on: ",
            unsaved, unsaved == 1 ? "edit" : "edits", pages,
            pages == 1 ? "page is" : "pages are");
        out_flush();
      }
      stop = answer_of(*terminal);
    }
    if (!stop.has_value()) return server.tell_pages_of_stop(stop_notice_ms);
    if (*stop) return 0;
    {
      std::lock_guard<std::mutex> hold(terminal->lock);
      out_printf("Serving on. Press Ctrl+C to stop.\n");
    }
    psys_hold_stop_signals();
  }
}

}  // namespace

int run_editor_server(const RSCTOOL_ARGS_TYPE& args) {
  {
    // A Save killed before its last rename left its new file beside the
    // resource file; another run holding the lock may be writing its own
    // there, so it is removed only when the lock is free at once.
    RSC_LOCK_TYPE lock;
    lock.set_wait_limit_ms(0);
    if (lock.acquire(args.file_name.c_str(), true) == RSC_LOCKED) {
      rsc_remove_staged_leftover(lock.stream());
    }
  }
  auto first = std::make_unique<EDIT_SESSION_TYPE>(args.file_name);
  std::string error;
  if (!first->load(error)) {
    report("%s", error.c_str());
    return exit_failure;
  }
  size_t entries = first->entries().size();
  // A person at the terminal can ask there for another page, and is asked
  // there before pending edits are dropped.
  bool at_terminal = pin_is_terminal() && pout_is_terminal();
  EDITOR_SERVER_TYPE server(args.file_name);
  server.keep_for_first_page(std::move(first));
  SERVE_OPTIONS_TYPE options;
  options.bind = args.bind;
  options.port = args.port;
  if (!server.bind(options, error)) {
    report("%s", error.c_str());
    return exit_failure;
  }
  if (!serve_is_loopback(args.bind)) {
    report(
        "warning: listening on %s, not on loopback only: other machines can "
        "reach the editor, and anyone who has a start address not yet used "
        "can change the file",
        args.bind.c_str());
  }
  out_printf(
      "Editing %s (%zu entries) at\n\n    %s\n\nThe address starts one "
      "page, once. For another page, press New page in an open one%s.\n"
      "Press Ctrl+C to stop.\n",
      args.file_name.c_str(), entries, server.new_start_address().c_str(),
      at_terminal ? ", or Enter here" : "");
  // Nobody could learn the address: a server no one can reach ends at once
  // rather than run on for nothing.
  if (psys_output_was_closed() || pout_failed()) {
    report("%s", serve_no_address_message);
    return exit_failure;
  }
  // Before the signals are held, so that the browser does not inherit them
  // held.
  std::string opened;
  if (!args.has(OPT_NO_OPEN))
    opened = open_in_browser(server.new_start_address());
  // Before the server's threads start, so that each inherits the mask and
  // only the wait below takes the signal.
  psys_hold_stop_signals();
  std::thread serving([&server] { server.run(); });
  std::shared_ptr<TERMINAL_LINES_TYPE> terminal;
  if (at_terminal) {
    terminal = std::make_shared<TERMINAL_LINES_TYPE>();
    terminal->server = &server;
    // Left to block in its read: the program ends without waiting for a
    // line that may never come.
    std::thread(read_terminal_lines, terminal).detach();
  }
  size_t not_taken = stop_when_asked(server, terminal.get());
  if (terminal != nullptr) {
    std::lock_guard<std::mutex> hold(terminal->lock);
    terminal->server = nullptr;
  }
  server.stop();
  serving.join();
  if (!opened.empty())
    pfile_ops()->remove(map_dos_path(opened.c_str()).c_str());
  size_t pages = 0;
  size_t unsaved = server.unsaved_edits(pages);
  if (unsaved > 0) {
    report("warning: %zu %s not saved", unsaved,
           unsaved == 1 ? "edit was" : "edits were");
  }
  if (not_taken > 0) {
    report("warning: %zu %s did not take %s edits", not_taken,
           not_taken == 1 ? "page" : "pages", not_taken == 1 ? "its" : "their");
  }
  out_printf("Stopped.\n");
  return exit_success;
}
