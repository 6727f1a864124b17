#include "game/rscserve/rscserve.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "game/COMMON/rsccommit.h"
#include "game/COMMON/rsclock.h"
#include "game/rsclib/rsctext.h"
#include "game/rscserve/rscguard.h"
#include "game/rscserve/rscroute.h"
#include "game/rsctool/rscservecmd.h"
#include "platform/pconsole.h"
#include "platform/pexec.h"
#include "platform/pfile.h"
#include "platform/pkeys.h"
#include "platform/ppath.h"
#include "platform/pstream.h"
#include "platform/psystem.h"

// Asio after the project's headers: on Windows it includes windows.h,
// whose TRUE and FALSE macros would otherwise meet gentypes.h's enumerators.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// A request's header and body arrive within this, counted from the
// connection's start or from the first byte of a request after another: a
// client that sends a byte every few seconds is closed when it runs out.
constexpr int32_t request_deadline_ms = 10000;
// The environment variable through which the tests shorten the deadline (it
// is never made longer), so that a client past it is seen in a second.
constexpr const char* deadline_variable = "RSCTOOL_SERVE_DEADLINE_MS";
// A connection kept open after an answer may wait this long for the first
// byte of its next request, so that a browser's spare connections go soon.
constexpr auto keep_alive_idle = std::chrono::seconds(2);
// An answer is taken by the client within this (the list of a big file is
// some megabytes).
constexpr auto write_deadline = std::chrono::seconds(30);
// A connection closed after a refusal reads on this long at most, so that
// the client's unread bytes do not reset the connection before it read the
// answer.
constexpr auto linger_limit = std::chrono::seconds(1);
// The most connections open at once; a new one beyond it is closed at once.
// An idle connection costs a socket and a few kilobytes, never a thread, so
// the bound stays well within the host's usual 1,024 open files.
constexpr size_t max_connections = 512;
// A request's line and headers together; a page's are far shorter.
constexpr uint32_t header_limit = 16 * 1024;
// The threads that run the pages' requests: the quick ones (which may wait
// for their page's lock), and the long ones (finds, replaces, Saves, the
// list), kept apart so that a long one never holds a quick one back.
constexpr int quick_threads = 4;
constexpr int long_threads = 3;
// After a failed accept (out of open files), the next is tried this much
// later rather than at once and for ever.
constexpr auto accept_retry = std::chrono::milliseconds(50);

// A stopping server gives each page this long to take its edits (a page
// asks for the state each second).
constexpr int32_t stop_notice_ms = 5000;

// The file that hands a start address to the browser: the user's alone.
constexpr int32_t browser_file_mode = 0600;

constexpr const char* security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// A Content-Length's value; one that is no number, or past 64 bits, as the
// most there can be, which the checks refuse as too large.
uint64_t length_of(beast::string_view text) {
  constexpr uint64_t most = UINT64_MAX;
  if (text.empty()) return most;
  uint64_t length = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9' || length > (most - 9) / 10) return most;
    length = length * 10 + static_cast<uint64_t>(digit - '0');
  }
  return length;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// A part of a request's target with each %XX decoded (a % without two hex
// digits kept as it is), and, in a query, each + a space, as forms send it.
std::string url_decoded(beast::string_view text, bool in_query) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 +
                               hex_value(text[i + 2]));
      i += 2;
    } else {
      out += in_query && c == '+' ? ' ' : c;
    }
  }
  return out;
}

// The query's parameters, each by its first value.
SERVE_QUERY_TYPE query_of(beast::string_view query) {
  SERVE_QUERY_TYPE params;
  while (!query.empty()) {
    size_t end = query.find('&');
    beast::string_view part = query.substr(0, end);
    query = end == beast::string_view::npos ? beast::string_view()
                                            : query.substr(end + 1);
    if (part.empty()) continue;
    size_t equals = part.find('=');
    beast::string_view value = equals == beast::string_view::npos
                                   ? beast::string_view()
                                   : part.substr(equals + 1);
    params.emplace(url_decoded(part.substr(0, equals), true),
                   url_decoded(value, true));
  }
  return params;
}

template <class FIELDS>
std::string first_value(const FIELDS& fields, beast::string_view name) {
  auto found = fields.find(name);
  return found == fields.end() ? std::string() : std::string(found->value());
}

// The parts of a request's header that the checks read, each header by its
// first value.
template <class HEADER>
SERVE_REQUEST_TYPE check_request_of(const HEADER& req) {
  SERVE_REQUEST_TYPE request;
  request.method = std::string(req.method_string());
  beast::string_view target = req.target();
  request.path = url_decoded(target.substr(0, target.find('?')), false);
  request.host_count = req.count(http::field::host);
  request.host = first_value(req, "Host");
  request.session = first_value(req, serve_session_header);
  request.origin = first_value(req, "Origin");
  request.has_transfer_encoding =
      req.find(http::field::transfer_encoding) != req.end();
  request.has_content_length =
      req.find(http::field::content_length) != req.end();
  if (request.has_content_length) {
    request.content_length = length_of(req[http::field::content_length]);
  }
  request.content_type = first_value(req, "Content-Type");
  return request;
}

// The reply for a request the library could not read, or a body past the
// cap.
SERVE_REPLY_TYPE library_refusal(int32_t status) {
  return serve_refused(status, serve_library_refusal(status));
}

class CONNECTION_TYPE;

}  // namespace

struct EDITOR_SERVER_TYPE::IMPL_TYPE {
  explicit IMPL_TYPE(std::string file_name) : router(std::move(file_name)) {}

  void accept();
  void end_connections();

  EDITOR_ROUTER_TYPE router;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  // Made as the server starts serving, so that their threads inherit the
  // signal mask of the thread that serves.
  std::optional<asio::thread_pool> quick;
  std::optional<asio::thread_pool> slow;
  // The connections open, on the I/O thread alone.
  std::list<std::weak_ptr<CONNECTION_TYPE>> connections;
  bool stopping = false;  // on the I/O thread alone
  std::chrono::milliseconds request_deadline{request_deadline_ms};
};

namespace {

// One connection, on the I/O thread but for its request's work: reads a
// request's header within the deadline, has the checks judge it before a
// byte of its body is read, reads the body, has the router answer it (on a
// pool when its work is not done at once) and writes the answer; then
// waits for the next request or closes.
class CONNECTION_TYPE : public std::enable_shared_from_this<CONNECTION_TYPE> {
 public:
  CONNECTION_TYPE(tcp::socket socket, EDITOR_SERVER_TYPE::IMPL_TYPE& server)
      : stream_(std::move(socket)), server_(server) {}

  void start() {
    stream_.expires_after(server_.request_deadline);
    read_header();
  }
  // Ends the connection unless its request is at work or its answer on the
  // way, which end it themselves once the server stops.
  void end_if_idle() {
    if (!busy_) stream_.cancel();
  }

 private:
  void wait_for_next();
  void read_header();
  void on_header(beast::error_code ec);
  void read_body();
  void on_body(beast::error_code ec);
  void work();
  void reply(const SERVE_REPLY_TYPE& answer, bool close);
  void on_written(beast::error_code ec, bool close);
  void linger();
  void drain();
  void shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> whole_;
  std::optional<http::response<http::string_body>> answer_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>>
      at_work_;
  EDITOR_SERVER_TYPE::IMPL_TYPE& server_;
  std::array<char, 4096> drained_{};
  bool busy_ = false;
  bool head_only_ = false;
};

void CONNECTION_TYPE::wait_for_next() {
  busy_ = false;
  if (server_.stopping) return shut();
  if (buffer_.size() > 0) return start();
  stream_.expires_after(keep_alive_idle);
  stream_.async_read_some(
      buffer_.prepare(drained_.size()),
      [self = shared_from_this()](beast::error_code ec, size_t bytes) {
        if (ec) return self->shut();
        self->buffer_.commit(bytes);
        self->start();
      });
}

void CONNECTION_TYPE::read_header() {
  head_.emplace();
  head_->header_limit(header_limit);
  // The checks judge the length, and refuse it before the body is read.
  // (Not boost::none: this version of the parser compares a length with it
  // as with the least of all limits.)
  head_->body_limit(UINT64_MAX);
  http::async_read_header(
      stream_, buffer_, *head_,
      [self = shared_from_this()](beast::error_code ec, size_t) {
        self->on_header(ec);
      });
}

void CONNECTION_TYPE::on_header(beast::error_code ec) {
  // A request that could not be read is answered 400; a connection that
  // ended, broke or ran out of time before its header was whole is closed.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
      (ec && ec.category() !=
                 http::make_error_code(http::error::bad_target).category())) {
    return shut();
  }
  if (ec) return reply(library_refusal(400), true);
  SERVE_VERDICT_TYPE verdict = serve_check_request(
      check_request_of(head_->get()), server_.router.guard());
  // A refused request's body is never read, so the connection cannot be
  // read on: it ends with this answer.
  if (verdict.kind != SERVE_PASS) {
    return reply(serve_refused(verdict.status, verdict.reason), true);
  }
  whole_.emplace(std::move(*head_));
  head_.reset();
  whole_->body_limit(serve_max_body);
  if (whole_->is_done()) return work();
  // A client that waits to hear that its body is wanted is told so.
  if (beast::iequals(whole_->get()[http::field::expect], "100-continue")) {
    static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(
        stream_, asio::buffer(go_on, sizeof go_on - 1),
        [self = shared_from_this()](beast::error_code wrote, size_t) {
          if (wrote) return self->shut();
          self->read_body();
        });
  }
  read_body();
}

void CONNECTION_TYPE::read_body() {
  http::async_read(stream_, buffer_, *whole_,
                   [self = shared_from_this()](beast::error_code read, size_t) {
                     if (read == http::error::body_limit) {
                       return self->reply(library_refusal(413), true);
                     }
                     if (read) return self->shut();
                     self->work();
                   });
}

void CONNECTION_TYPE::work() {
  busy_ = true;
  http::request<http::string_body> req = whole_->release();
  whole_.reset();
  SERVE_ROUTE_REQUEST_TYPE request;
  request.method = std::string(req.method_string());
  beast::string_view target = req.target();
  size_t question = target.find('?');
  request.path = url_decoded(target.substr(0, question), false);
  if (question != beast::string_view::npos) {
    request.query = query_of(target.substr(question + 1));
  }
  request.session = first_value(req, serve_session_header);
  request.body = std::move(req.body());
  head_only_ = req.method() == http::verb::head;
  bool close = !req.keep_alive();
  SERVE_WORK_KIND_TYPE kind = serve_work_of(request.method, request.path);
  if (kind == SERVE_WORK_AT_ONCE) {
    return reply(server_.router.answer(request), close);
  }
  at_work_.emplace(server_.io.get_executor());
  auto job = [self = shared_from_this(), request = std::move(request),
              close]() mutable {
    SERVE_REPLY_TYPE answer;
    try {
      answer = self->server_.router.answer(request);
    } catch (const std::bad_alloc&) {
      answer = serve_refused(503, "rsctool: out of memory while answering");
    } catch (const std::exception&) {
      answer = serve_refused(500, "the server failed inside this request");
    }
    // The last hold of the connection goes back to the I/O thread with the
    // answer, so that it ends there.
    auto executor = self->stream_.get_executor();
    asio::post(executor, [self = std::move(self), answer = std::move(answer),
                          close]() mutable {
      self->reply(answer, close);
      self->at_work_.reset();
    });
  };
  if (kind == SERVE_WORK_LONG) {
    asio::post(*server_.slow, std::move(job));
  } else {
    asio::post(*server_.quick, std::move(job));
  }
}

void CONNECTION_TYPE::reply(const SERVE_REPLY_TYPE& answer, bool close) {
  busy_ = true;
  answer_.emplace();
  http::response<http::string_body>& res = *answer_;
  res.version(11);
  res.result(static_cast<unsigned>(answer.status));
  res.set("Content-Security-Policy", security_policy);
  res.set("X-Frame-Options", "DENY");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set(http::field::cache_control, "no-store");
  if (!answer.content_type.empty()) {
    res.set(http::field::content_type, answer.content_type);
  }
  for (const auto& [name, value] : answer.headers) res.set(name, value);
  close = close || server_.stopping;
  res.keep_alive(!close);
  res.body() = answer.body;
  res.prepare_payload();
  if (head_only_) res.body().clear();
  head_only_ = false;
  stream_.expires_after(write_deadline);
  http::async_write(
      stream_, res,
      [self = shared_from_this(), close](beast::error_code ec, size_t) {
        self->on_written(ec, close);
      });
}

void CONNECTION_TYPE::on_written(beast::error_code ec, bool close) {
  answer_.reset();
  if (ec) return shut();
  if (close || server_.stopping) return linger();
  wait_for_next();
}

// Ends the sending half and reads what the client still sends, for
// linger_limit at most, before the close: a close with unread bytes would
// reset the connection, and the client could lose the answer.
void CONNECTION_TYPE::linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (server_.stopping) return shut();
  stream_.expires_after(linger_limit);
  drain();
}

void CONNECTION_TYPE::drain() {
  stream_.async_read_some(
      asio::buffer(drained_),
      [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->shut();
        self->drain();
      });
}

}  // namespace

void EDITOR_SERVER_TYPE::IMPL_TYPE::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      retry.expires_after(accept_retry);
      retry.async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    connections.remove_if([](const std::weak_ptr<CONNECTION_TYPE>& one) {
      return one.expired();
    });
    if (connections.size() >= max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      auto connection =
          std::make_shared<CONNECTION_TYPE>(std::move(socket), *this);
      connections.push_back(connection);
      connection->start();
    }
    accept();
  });
}

void EDITOR_SERVER_TYPE::IMPL_TYPE::end_connections() {
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  for (const auto& one : connections) {
    if (auto connection = one.lock()) connection->end_if_idle();
  }
}

EDITOR_SERVER_TYPE::EDITOR_SERVER_TYPE(std::string file_name)
    : impl(std::make_unique<IMPL_TYPE>(std::move(file_name))) {}

EDITOR_SERVER_TYPE::~EDITOR_SERVER_TYPE() = default;

void EDITOR_SERVER_TYPE::keep_for_first_page(
    std::unique_ptr<EDIT_SESSION_TYPE> session) {
  impl->router.keep_for_first_page(std::move(session));
}

bool EDITOR_SERVER_TYPE::bind(const SERVE_OPTIONS_TYPE& options,
                              std::string& error) {
  beast::error_code ec;
  tcp::resolver resolver(impl->io);
  auto found = resolver.resolve(
      options.bind, std::to_string(options.port),
      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  tcp::acceptor& acceptor = impl->acceptor;
  for (const auto& entry : found) {
    if (ec) break;
    acceptor.open(entry.endpoint().protocol(), ec);
    // SO_REUSEADDR alone lets a restart take the port back from
    // connections still closing; never SO_REUSEPORT, with which a second
    // program of the same user could listen on this very port and be
    // handed part of the page's requests.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) break;
    beast::error_code ignored;
    acceptor.close(ignored);
  }
  int32_t port = 0;
  if (!ec && acceptor.is_open()) {
    port = acceptor.local_endpoint(ec).port();
  }
  if (ec || port <= 0) {
    beast::error_code ignored;
    acceptor.close(ignored);
    error = format_text("cannot listen on %s port %d", options.bind.c_str(),
                        options.port);
    return false;
  }
  impl->router.set_bound(options.bind, port);
  return true;
}

void EDITOR_SERVER_TYPE::shorten_request_deadline(int32_t deadline_ms) {
  if (deadline_ms > 0 && deadline_ms < request_deadline_ms) {
    impl->request_deadline = std::chrono::milliseconds(deadline_ms);
  }
}

int32_t EDITOR_SERVER_TYPE::port() const {
  return impl->router.guard().port;
}

std::string EDITOR_SERVER_TYPE::new_start_address() {
  return impl->router.new_start_address();
}

size_t EDITOR_SERVER_TYPE::unsaved_edits(size_t& pages) const {
  return impl->router.unsaved_edits(pages);
}

size_t EDITOR_SERVER_TYPE::tell_pages_of_stop(int32_t limit_ms) {
  return impl->router.tell_pages_of_stop(limit_ms);
}

void EDITOR_SERVER_TYPE::run() {
  impl->quick.emplace(quick_threads);
  impl->slow.emplace(long_threads);
  impl->accept();
  // A handler of the I/O thread that ran out of memory gives up its
  // connection, which its handlers held; the server serves on.
  for (;;) {
    try {
      impl->io.run();
      break;
    } catch (const std::bad_alloc&) {
    }
  }
  impl->quick->join();
  impl->slow->join();
}

void EDITOR_SERVER_TYPE::stop() {
  impl->router.end_finds();
  asio::post(impl->io, [this] { impl->end_connections(); });
}

// ---- The serve command -----------------------------------------------------

namespace {

// Hands a start address to the desktop's browser through a file that only
// the user can read, so that the address is in no process's arguments or
// environment (which every user of the machine may read): the browser is
// given the file's name. Returns that name, for removing the file when the
// server stops, or empty when no browser was started.
std::string open_in_browser(const std::string& address) {
  if (!pexec_has_desktop()) return "";
  // The name holds no quote, so quoting it suffices for the shell.
  std::string name = pexec_browser_file_dir() + "/rsctool-serve-" +
                     serve_new_token().substr(0, 16) + ".html";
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
  if (const char* deadline = std::getenv(deadline_variable)) {
    server.shorten_request_deadline(std::atoi(deadline));
  }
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
