#include "game/rscserve/rscserve.h"

#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "game/rsclib/rsctext.h"
#include "game/rscserve/rscassets.h"
#include "game/rscserve/rscguard.h"
#include "game/rsctool/rscservecmd.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"

namespace {

// Idle connections are dropped soon, so a browser's spare connections never
// hold the workers.
constexpr time_t keep_alive_seconds = 2;
constexpr time_t read_timeout_seconds = 10;
constexpr size_t worker_threads = 8;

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

// The parts of a request that the checks read, each header by its first
// value as the library gives it.
SERVE_REQUEST_TYPE request_of(const httplib::Request& req) {
  SERVE_REQUEST_TYPE request;
  request.method = req.method;
  request.path = req.path;
  request.host = req.get_header_value("Host");
  if (req.has_param("token")) request.token = req.get_param_value("token");
  request.cookie = req.get_header_value("Cookie");
  request.origin = req.get_header_value("Origin");
  request.has_transfer_encoding = req.has_header("Transfer-Encoding");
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

struct EDITOR_SERVER_TYPE::IMPL_TYPE {
  EDIT_SESSION_TYPE& session;
  httplib::Server server;
  std::mutex lock;  // one request at a time uses the session and the library
  std::string bound_address;
  SERVE_GUARD_TYPE guard;

  IMPL_TYPE(EDIT_SESSION_TYPE& s, std::string t) : session(s) {
    guard.token = std::move(t);
  }

  httplib::Server::HandlerResponse check(const httplib::Request& req,
                                         httplib::Response& res);
  void routes();
  void serve_asset(const httplib::Request& req, httplib::Response& res);
};

httplib::Server::HandlerResponse EDITOR_SERVER_TYPE::IMPL_TYPE::check(
    const httplib::Request& req, httplib::Response& res) {
  using HANDLED = httplib::Server::HandlerResponse;
  res.set_header("Content-Security-Policy", security_policy);
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  SERVE_VERDICT_TYPE verdict = serve_check_request(request_of(req), guard);
  switch (verdict.kind) {
    case SERVE_PASS:
      return HANDLED::Unhandled;
    case SERVE_TAKE_TOKEN:
      res.status = verdict.status;
      res.set_header("Set-Cookie", verdict.set_cookie);
      res.set_header("Location", "/");
      return HANDLED::Handled;
    case SERVE_REFUSE:
      break;
  }
  refuse(res, verdict.status, verdict.reason);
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
  // Every handler holds the lock: the session, the record-file library and
  // its error code serve one request at a time. A request that runs out of
  // memory is answered 503, the memory it took given back as its work
  // unwinds, and the server goes on serving the next.
  auto locked = [this](auto work) {
    return [this, work](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(lock);
      try {
        work(req, res);
      } catch (const std::bad_alloc&) {
        refuse(res, 503, "the server ran out of memory for this request");
      }
    };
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
  server.Get("/api/state", locked([this](const auto&, auto& res) {
               reply(res, 200, serve_state_json(session));
             }));
  server.Get("/api/texts", locked([this](const auto&, auto& res) {
               res.set_content(serve_texts_json(session), json_type);
             }));
  server.Get("/api/pending", locked([this](const auto&, auto& res) {
               reply(res, 200, serve_pending_json(session));
             }));
  server.Get("/api/find", locked([this](const auto& req, auto& res) {
               reply(res,
                     serve_find(session, serve_read_find_query(query_of(req))));
             }));
  server.Get("/api/text", locked([this](const auto& req, auto& res) {
               reply(res, serve_text(session, query_of(req)));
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
    server.Post(change.path, locked([this, kind](const auto& req, auto& res) {
                  reply(res, serve_change(session, kind, req.body));
                }));
  }
  server.Post("/api/save", locked([this](const auto&, auto& res) {
                reply(res, serve_save(session, start_run_log));
              }));
  server.Post("/api/reload", locked([this](const auto&, auto& res) {
                reply(res, serve_reload(session));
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

EDITOR_SERVER_TYPE::EDITOR_SERVER_TYPE(EDIT_SESSION_TYPE& session,
                                       std::string token)
    : impl(std::make_unique<IMPL_TYPE>(session, std::move(token))) {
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

std::string EDITOR_SERVER_TYPE::address() const {
  return serve_address(impl->bound_address, impl->guard.port,
                       impl->guard.token);
}

void EDITOR_SERVER_TYPE::run() {
  impl->server.listen_after_bind();
}

void EDITOR_SERVER_TYPE::stop() {
  impl->server.stop();
}

// ---- The serve command -----------------------------------------------------

namespace {

// Hands the address to the desktop's browser, without waiting for it. The
// address holds only digits, letters and ":/.?=[]", so quoting it suffices.
void open_in_browser(const std::string& address) {
  if (std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return;
  }
  std::string command = "xdg-open '" + address + "' >/dev/null 2>&1 &";
  if (std::system(command.c_str()) != 0) {
    report("could not start a browser; open the address above");
  }
}

}  // namespace

int run_editor_server(const RSCTOOL_ARGS_TYPE& args) {
  EDIT_SESSION_TYPE session(args.file_name);
  std::string error;
  if (!session.load(error)) {
    report("%s", error.c_str());
    return exit_failure;
  }
  EDITOR_SERVER_TYPE server(session, serve_new_token());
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
        "reach the editor, and anyone who has its address with the token can "
        "change the file",
        args.bind.c_str());
  }
  out_printf("Editing %s (%zu entries) at\n\n    %s\n\nPress Ctrl+C to stop.\n",
             args.file_name.c_str(), session.entries().size(),
             server.address().c_str());
  // Nobody could learn the address with its token: a server no one can
  // reach ends at once rather than run on for nothing.
  if (psys_output_was_closed() || pout_failed()) {
    report("%s", serve_no_address_message);
    return exit_failure;
  }
  // Before the signals are held, so that the browser does not inherit them
  // held.
  if (!args.has(OPT_NO_OPEN)) open_in_browser(server.address());
  // Before the server's threads start, so that each inherits the mask and
  // only the wait below takes the signal.
  psys_hold_stop_signals();
  std::thread serving([&server] { server.run(); });
  psys_wait_for_stop();
  server.stop();
  serving.join();
  size_t unsaved = session.pending().size();
  if (unsaved > 0) {
    report("warning: %zu %s not saved", unsaved,
           unsaved == 1 ? "edit was" : "edits were");
  }
  out_printf("Stopped.\n");
  return exit_success;
}
