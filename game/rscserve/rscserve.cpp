#include "game/rscserve/rscserve.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <utility>

#include "game/rsclib/rscfind.h"
#include "game/rsclib/rsctext.h"
#include "game/rscserve/rscassets.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"

namespace {

using JSON_TYPE = nlohmann::json;

// list shows the start of each text from this many bytes, as rsctool list
// does, cut to this many characters.
constexpr size_t list_start_bytes = 48;
constexpr size_t list_start_chars = 40;
// A find answers for at most this many texts; the page says when it stops.
constexpr size_t max_find_texts = 2000;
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

std::string lower_case(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

std::string dump(const JSON_TYPE& value) {
  return value.dump(-1, ' ', false, JSON_TYPE::error_handler_t::replace);
}

void reply(httplib::Response& res, int status, const JSON_TYPE& body) {
  res.status = status;
  res.set_content(dump(body), json_type);
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  reply(res, status, {{"error", why}});
}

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

// The value of one cookie of a Cookie header, or empty.
std::string cookie_value(const std::string& header, const std::string& name) {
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

// A text index from a JSON body: a whole number that fits 16 bits.
bool take_text_index(const JSON_TYPE& body, int16_t& text_index) {
  if (!body.is_object() || !body.contains("text_index")) return false;
  const JSON_TYPE& value = body["text_index"];
  if (!value.is_number_integer()) return false;
  auto wide = value.get<int64_t>();
  if (wide < INT16_MIN || wide > INT16_MAX) return false;
  text_index = static_cast<int16_t>(wide);
  return true;
}

bool take_query_index(const httplib::Request& req, const char* name,
                      int64_t low, int64_t high, int64_t& value) {
  if (!req.has_param(name)) return false;
  std::string text = req.get_param_value(name);
  if (text.empty() || text.size() > 7) return false;
  int64_t sign = 1;
  size_t pos = 0;
  if (text[0] == '-') {
    sign = -1;
    pos = 1;
  }
  if (pos == text.size()) return false;
  int64_t number = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    number = number * 10 + (text[pos] - '0');
  }
  value = sign * number;
  return value >= low && value <= high;
}

const char* edit_kind_name(EDIT_KIND_TYPE kind) {
  switch (kind) {
    case EDIT_ADD:
      return "add";
    case EDIT_REMOVE:
      return "remove";
    default:
      return "replace";
  }
}

JSON_TYPE error_json(const RSC_FAULT_TYPE& error) {
  return {{"line", error.line},
          {"column", error.column},
          {"message", error.message}};
}

// The first line of a text's start, for the list.
std::string first_line(const std::string& start) {
  std::string decoded = find_decode(start);
  size_t end = decoded.find('\n');
  bool cut = end != std::string::npos;
  if (cut) decoded.resize(end);
  size_t chars = 0;
  for (size_t pos = 0; pos < decoded.size(); ++pos) {
    if ((static_cast<unsigned char>(decoded[pos]) & 0xC0) == 0x80) continue;
    if (++chars > list_start_chars) {
      decoded.resize(pos);
      cut = true;
      break;
    }
  }
  return cut ? decoded + "\xE2\x80\xA6" : decoded;  // an ellipsis
}

JSON_TYPE rows_json(const EDIT_SESSION_TYPE& session) {
  JSON_TYPE rows = JSON_TYPE::array();
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  for (size_t k = 0; k < entries.size(); ++k) {
    const EDIT_ENTRY_TYPE& entry = entries[k];
    JSON_TYPE row = {
        {"position", k},
        {"text_index", entry.text_index},
        {"size", entry.size},
        {"end_marker", entry.end_marker},
        {"first", entry.first},
        {"start", entry.end_marker
                      ? ""
                      : first_line(session.record_start(k, list_start_bytes))}};
    const PENDING_EDIT_TYPE* edit = entry.first && !entry.end_marker
                                        ? session.pending_for(entry.text_index)
                                        : nullptr;
    if (edit != nullptr) {
      row["edit"] = edit_kind_name(edit->kind);
      row["stale"] = edit->stale;
      if (edit->kind != EDIT_REMOVE) {
        row["size"] = edit->record.size();
        row["start"] = first_line(edit->record.substr(0, list_start_bytes));
      }
    }
    rows.push_back(std::move(row));
  }
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    if (edit.kind != EDIT_ADD || session.text_position(edit.text_index) >= 0) {
      continue;
    }
    rows.push_back(
        {{"position", -1},
         {"text_index", edit.text_index},
         {"size", edit.record.size()},
         {"end_marker", false},
         {"first", true},
         {"start", first_line(edit.record.substr(0, list_start_bytes))},
         {"edit", "add"},
         {"stale", edit.stale}});
  }
  return {{"generation", session.generation()}, {"rows", std::move(rows)}};
}

}  // namespace

// ---- Checks on every request ----------------------------------------------

std::vector<std::string> serve_allowed_hosts(const std::string& bind,
                                             int32_t port) {
  std::string suffix = ":" + std::to_string(port);
  std::vector<std::string> hosts = {"localhost" + suffix, "127.0.0.1" + suffix,
                                    "[::1]" + suffix};
  std::string own = lower_case(bind);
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
  std::string given = lower_case(host);
  return std::find(allowed.begin(), allowed.end(), given) != allowed.end();
}

bool serve_origin_allowed(const std::string& origin,
                          const std::vector<std::string>& allowed) {
  const std::string scheme = "http://";
  if (origin.compare(0, scheme.size(), scheme) != 0) return false;
  return serve_host_allowed(origin.substr(scheme.size()), allowed);
}

bool serve_is_loopback(const std::string& bind) {
  std::string own = lower_case(bind);
  return own == "localhost" || own == "::1" || own == "[::1]" ||
         own.compare(0, 4, "127.") == 0;
}

std::string serve_new_token() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 8; ++i) token += format_text("%08x", source());
  return token;
}

std::string serve_texts_json(const EDIT_SESSION_TYPE& session) {
  return dump(rows_json(session));
}

// ---- The server -------------------------------------------------------------

struct EDITOR_SERVER_TYPE::IMPL_TYPE {
  EDIT_SESSION_TYPE& session;
  std::string token;
  httplib::Server server;
  std::mutex lock;  // one request at a time uses the session and the library
  std::string bound_address;
  int32_t bound_port = 0;
  std::vector<std::string> allowed;

  IMPL_TYPE(EDIT_SESSION_TYPE& s, std::string t)
      : session(s), token(std::move(t)) {}

  std::string cookie_name() const {
    return "rsctool_" + std::to_string(bound_port);
  }

  httplib::Server::HandlerResponse check(const httplib::Request& req,
                                         httplib::Response& res);
  void routes();
  void serve_asset(const httplib::Request& req, httplib::Response& res);
  JSON_TYPE state_json() const;
  JSON_TYPE pending_json() const;
  void find(const httplib::Request& req, httplib::Response& res);
  void text(const httplib::Request& req, httplib::Response& res);
  void change(const httplib::Request& req, httplib::Response& res,
              const std::string& what);
  void save(httplib::Response& res);
  void reload(httplib::Response& res);
};

httplib::Server::HandlerResponse EDITOR_SERVER_TYPE::IMPL_TYPE::check(
    const httplib::Request& req, httplib::Response& res) {
  using HANDLED = httplib::Server::HandlerResponse;
  res.set_header("Content-Security-Policy", security_policy);
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  if (!serve_host_allowed(req.get_header_value("Host"), allowed)) {
    refuse(res, 403, "this server answers only to its own address");
    return HANDLED::Handled;
  }
  if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
    if (!same_secret(req.get_param_value("token"), token)) {
      refuse(res, 403, "wrong token");
      return HANDLED::Handled;
    }
    // The token leaves the address bar and the history for a cookie that
    // no script and no other site's request can read or send.
    res.status = 303;
    res.set_header("Set-Cookie", cookie_name() + "=" + token +
                                     "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Location", "/");
    return HANDLED::Handled;
  }
  std::string given =
      cookie_value(req.get_header_value("Cookie"), cookie_name());
  if (!same_secret(given, token)) {
    refuse(res, 403,
           "open the address with the token that rsctool serve printed");
    return HANDLED::Handled;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    if (!serve_origin_allowed(req.get_header_value("Origin"), allowed)) {
      refuse(res, 403, "a change must come from the editor's own page");
      return HANDLED::Handled;
    }
    // A body of unknown length is not read at all: the cap is judged on
    // the length before a byte of the body is taken.
    if (req.has_header("Transfer-Encoding")) {
      refuse(res, 411, "send the body with its length");
      return HANDLED::Handled;
    }
    std::string type = lower_case(req.get_header_value("Content-Type"));
    if (type.compare(0, 16, "application/json") != 0) {
      refuse(res, 415, "a change is sent as JSON");
      return HANDLED::Handled;
    }
  }
  return HANDLED::Unhandled;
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

JSON_TYPE EDITOR_SERVER_TYPE::IMPL_TYPE::state_json() const {
  return {{"file", session.file_name()},
          {"generation", session.generation()},
          {"size", session.file_size()},
          {"entries", session.entries().size()},
          {"pending", session.pending().size()},
          {"max_entries", rsc_max_file_entries}};
}

JSON_TYPE EDITOR_SERVER_TYPE::IMPL_TYPE::pending_json() const {
  JSON_TYPE edits = JSON_TYPE::array();
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    std::string before =
        edit.kind == EDIT_ADD ? "" : editor_text(edit.base_record);
    std::string after =
        edit.kind == EDIT_REMOVE ? "" : editor_text(edit.record);
    JSON_TYPE diff = JSON_TYPE::array();
    for (const DIFF_LINE_TYPE& line : diff_lines(before, after)) {
      diff.push_back({std::string(1, line.op), line.text});
    }
    edits.push_back({{"text_index", edit.text_index},
                     {"kind", edit_kind_name(edit.kind)},
                     {"stale", edit.stale},
                     {"diff", std::move(diff)}});
  }
  return {{"edits", std::move(edits)}};
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::find(const httplib::Request& req,
                                         httplib::Response& res) {
  FIND_OPTIONS_TYPE options;
  options.ignore_case = req.get_param_value("icase") == "1";
  options.regex = req.get_param_value("regex") == "1";
  TEXT_SEARCH_TYPE search;
  std::string error;
  if (!search.prepare(req.get_param_value("q"), options, error)) {
    refuse(res, 400, error);
    return;
  }
  JSON_TYPE found = JSON_TYPE::array();
  bool cut = false;
  std::vector<FIND_MATCH_TYPE> matches;
  auto look = [&](int64_t position, int16_t text_index,
                  const std::string& record) {
    if (found.size() >= max_find_texts) {
      cut = true;
      return;
    }
    matches.clear();
    if (search.search(record, matches, 1) == 0) return;
    found.push_back({{"position", position},
                     {"text_index", text_index},
                     {"line", matches[0].line},
                     {"column", matches[0].column}});
  };
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  for (size_t k = 0; k + 1 < entries.size(); ++k) {
    const PENDING_EDIT_TYPE* edit =
        entries[k].first ? session.pending_for(entries[k].text_index) : nullptr;
    if (edit != nullptr && edit->kind == EDIT_REMOVE) continue;
    look(static_cast<int64_t>(k), entries[k].text_index,
         edit != nullptr ? edit->record : session.record_at(k));
  }
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    if (edit.kind == EDIT_ADD && session.text_position(edit.text_index) < 0) {
      look(-1, edit.text_index, edit.record);
    }
  }
  reply(res, 200, {{"matches", std::move(found)}, {"cut", cut}});
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::text(const httplib::Request& req,
                                         httplib::Response& res) {
  int64_t wanted = 0;
  int64_t position = -1;
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  if (take_query_index(req, "position", 0,
                       static_cast<int64_t>(entries.size()) - 1, position)) {
    wanted = entries[static_cast<size_t>(position)].text_index;
  } else if (take_query_index(req, "index", INT16_MIN, INT16_MAX, wanted)) {
    position = session.text_position(static_cast<int16_t>(wanted));
  } else {
    refuse(res, 400, "name a text by index or position");
    return;
  }
  auto text_index = static_cast<int16_t>(wanted);
  const PENDING_EDIT_TYPE* edit = session.pending_for(text_index);
  JSON_TYPE body = {{"text_index", text_index}, {"position", position}};
  bool in_file = position >= 0;
  const EDIT_ENTRY_TYPE* entry =
      in_file ? &entries[static_cast<size_t>(position)] : nullptr;
  if (entry != nullptr && entry->end_marker) {
    body["editable"] = false;
    body["reason"] = "the end marker has no text";
    body["editor_text"] = "";
  } else if (entry != nullptr && !entry->first) {
    body["editable"] = false;
    body["reason"] =
        "a second entry with this text index: only the first can be changed";
    body["editor_text"] =
        editor_text(session.record_at(static_cast<size_t>(position)));
  } else if (in_file || edit != nullptr) {
    std::string record;
    session.current_record(text_index, record);
    body["editable"] = true;
    body["editor_text"] = editor_text(record);
  } else {
    refuse(res, 404, format_text("the file holds no text %d", text_index));
    return;
  }
  body["file_text"] = in_file ? JSON_TYPE(editor_text(session.record_at(
                                    static_cast<size_t>(position))))
                              : JSON_TYPE(nullptr);
  body["edit"] = edit != nullptr ? JSON_TYPE(edit_kind_name(edit->kind))
                                 : JSON_TYPE(nullptr);
  body["stale"] = edit != nullptr && edit->stale;
  reply(res, 200, body);
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::change(const httplib::Request& req,
                                           httplib::Response& res,
                                           const std::string& what) {
  JSON_TYPE body = JSON_TYPE::parse(req.body, nullptr, false);
  int16_t text_index = 0;
  if (body.is_discarded() || !take_text_index(body, text_index)) {
    refuse(res, 400, "send {\"text_index\": N, ...} as JSON");
    return;
  }
  bool with_text = what == "edit" || what == "add";
  if (with_text && (!body.contains("text") || !body["text"].is_string())) {
    refuse(res, 400, "send the text as a string");
    return;
  }
  RSC_FAULT_TYPE error;
  bool done = false;
  if (what == "add" && (session.text_position(text_index) >= 0 ||
                        session.pending_for(text_index) != nullptr)) {
    error.message =
        format_text("text %d exists; open it to change it", text_index);
  } else if (with_text) {
    done = session.set_text(text_index, body["text"].get<std::string>(), error);
  } else if (what == "remove") {
    done = session.remove_text(text_index, error);
  } else if (what == "revert") {
    done = session.revert(text_index);
    if (!done) error.message = "nothing to revert";
  } else {
    done = session.keep(text_index);
    if (!done) error.message = "nothing to keep";
  }
  if (!done) {
    reply(res, 422, {{"error", error_json(error)}, {"text_index", text_index}});
    return;
  }
  reply(res, 200, {{"ok", true}, {"state", state_json()}});
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::save(httplib::Response& res) {
  std::string message;
  std::vector<std::pair<int16_t, RSC_FAULT_TYPE>> refused;
  SAVE_RESULT_TYPE result = session.save(message, refused, start_run_log);
  static const struct {
    const char* name;
    int status;
  } outcomes[] = {{"done", 200},
                  {"nothing", 200},
                  {"conflict", 409},
                  {"refused", 422},
                  {"failed", 500}};
  JSON_TYPE faults = JSON_TYPE::array();
  for (const auto& [text_index, error] : refused) {
    JSON_TYPE fault = error_json(error);
    fault["text_index"] = text_index;
    faults.push_back(std::move(fault));
  }
  reply(res, outcomes[result].status,
        {{"result", outcomes[result].name},
         {"message", message},
         {"refused", std::move(faults)},
         {"state", state_json()}});
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::reload(httplib::Response& res) {
  std::string error;
  if (!session.load(error)) {
    reply(res, 500, {{"error", error}, {"state", state_json()}});
    return;
  }
  reply(res, 200, {{"ok", true}, {"state", state_json()}});
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::routes() {
  // Every handler holds the lock: the session, the record-file library and
  // its error code serve one request at a time.
  auto locked = [this](auto work) {
    return [this, work](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(lock);
      work(req, res);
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
               reply(res, 200, state_json());
             }));
  server.Get("/api/texts", locked([this](const auto&, auto& res) {
               res.set_content(serve_texts_json(session), json_type);
             }));
  server.Get("/api/pending", locked([this](const auto&, auto& res) {
               reply(res, 200, pending_json());
             }));
  server.Get("/api/find",
             locked([this](const auto& req, auto& res) { find(req, res); }));
  server.Get("/api/text",
             locked([this](const auto& req, auto& res) { text(req, res); }));
  for (const char* what : {"edit", "add", "remove", "revert", "keep"}) {
    std::string kind = what;
    server.Post("/api/" + kind,
                locked([this, kind](const auto& req, auto& res) {
                  change(req, res, kind);
                }));
  }
  server.Post("/api/save",
              locked([this](const auto&, auto& res) { save(res); }));
  server.Post("/api/reload",
              locked([this](const auto&, auto& res) { reload(res); }));
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      refuse(res, res.status,
             res.status == 413 ? "the request is too large" : "refused");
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
  impl->bound_port = port;
  impl->allowed = serve_allowed_hosts(options.bind, port);
  return true;
}

int32_t EDITOR_SERVER_TYPE::port() const {
  return impl->bound_port;
}

std::string EDITOR_SERVER_TYPE::address() const {
  const std::string& bind = impl->bound_address;
  bool wildcard = bind == "0.0.0.0" || bind == "::";
  std::string host = wildcard ? "127.0.0.1" : bind;
  if (host.find(':') != std::string::npos && host[0] != '[') {
    host = "[" + host + "]";
  }
  return "http://" + host + ":" + std::to_string(impl->bound_port) +
         "/?token=" + impl->token;
}

void EDITOR_SERVER_TYPE::run() {
  impl->server.listen_after_bind();
}

void EDITOR_SERVER_TYPE::stop() {
  impl->server.stop();
}

// ---- The serve command
// --------------------------------------------------------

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
  out_flush();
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
