// A small HTTP/1.1 server on 127.0.0.1 for tests, on a thread of its own. A handler chooses the reply
// to each request: any status and headers (a Location for redirects), or no answer at all (the
// connection is accepted, the request read, and nothing is ever sent). Every reply closes the
// connection. The requests seen are kept for assertions.
#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamri::test {

// Accepts loopback connections on one background thread, reads a request up to the blank line
// after its headers, and lets a replaceable handler pick the reply. The accept callback queues the
// next accept, and an accepted socket lives in a session that its pending callbacks keep alive
// through a shared pointer. A request is recorded before its handler runs, so a test that has
// received a reply finds the request in the list. The mutex guards the handler and that list,
// which the test thread and the server thread share.
struct HttpRequestSeen {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as received
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;  // never answer

  static HttpReply with(int status, std::string reason) {
    HttpReply r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
  }
  static HttpReply redirect(std::string location) {
    HttpReply r = with(302, "Found");
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
  static HttpReply never() {
    HttpReply r;
    r.hang = true;
    return r;
  }
};

class LocalHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestSeen&)>;

  explicit LocalHttpServer(Handler handler)
      : handler_(std::move(handler)), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // The first accept is queued before the thread starts, because io_.run() returns at once when
    // there is no work.
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LocalHttpServer() {
    // Stopping makes run() return with operations still pending, so the open accept and unanswered
    // sessions do not block the join.
    io_.stop();
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // The acceptor is bound to port 0, so the system picks a free port and this reads it back.
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<HttpRequestSeen> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  struct Session {
    explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    asio::streambuf buffer;
    std::string reply;
  };

  void accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(socket));
      asio::async_read_until(session->socket, session->buffer, "\r\n\r\n",
                             [this, session](std::error_code rec, std::size_t n) {
                               if (!rec) answer(session, n);
                             });
      // Queued without waiting for the read above, so a slow client does not hold up the next
      // connection.
      accept();
    });
  }

  void answer(const std::shared_ptr<Session>& session, std::size_t head_size) {
    HttpRequestSeen request;
    // The read may have taken in bytes beyond the blank line; head_size stops the copy there, so a
    // request body is not part of head.
    request.head.assign(asio::buffers_begin(session->buffer.data()),
                        asio::buffers_begin(session->buffer.data()) + static_cast<std::ptrdiff_t>(head_size));
    const auto line_end = request.head.find("\r\n");
    const std::string line = request.head.substr(0, line_end);
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so 2 characters from index 4 give "/a".
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
      // Copied so that the handler runs without the lock and may itself call requests() or
      // set_handler().
      handler = handler_;
    }
    const HttpReply reply = handler(request);
    if (reply.hang) {
      std::lock_guard lock(mutex_);
      hung_.push_back(session);  // kept open, never answered
      return;
    }
    std::string& out = session->reply;
    out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    // The write reads from session->reply, so the callback holds the session until the write has
    // ended.
    asio::async_write(session->socket, asio::buffer(out), [session](std::error_code, std::size_t) {
      std::error_code ignored;
      session->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      session->socket.close(ignored);
    });
  }

  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<HttpRequestSeen> seen_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Session>> hung_;
  std::thread thread_;
};

}  // namespace tamri::test
