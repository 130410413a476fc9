/*
 * Runs the browser leg of an OAuth sign-in: authorize listens on a loopback port, opens the
 * authorization page and blocks until a request arrives that carries a code or an error. Wait
 * serves the connections on one io_context, passing each from accept_next through read and respond
 * to done; a request that is no redirect gets a 404 and the wait goes on. A result, a listener
 * failure or the deadline reaches finish, which closes everything so that run can return. The
 * other functions are text steps: the redirect address, the request parsing and the reply.
 */
#include "sign_in/loopback.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <system_error>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "json/writer.hpp"

namespace tamri::sign_in {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The second token of the line, tokens being separated by runs of Unicode white space.
std::optional<std::string_view> second_token(std::string_view line) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  const std::size_t length = line.size();
  std::size_t i = 0;
  int token = 0;
  std::size_t token_start = 0;
  bool in_token = false;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one code point and gives a negative c for malformed bytes, which then
    // count as token characters. In "GET /cb?code=1 HTTP/1.1" the second token starts at 4 and
    // ends at the space at 14, giving "/cb?code=1".
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !in_token) {
      in_token = true;
      token_start = start;
      ++token;
    } else if (space && in_token) {
      in_token = false;
      if (token == 2) return line.substr(token_start, start - token_start);
    }
  }
  if (in_token && token == 2) return line.substr(token_start);
  return std::nullopt;
}

// The operating system's text for an error, with its number where it has one.
std::string error_text(const std::error_code& ec) {
  // These categories carry operating system error numbers. Asio's own categories, such as the one
  // for end of file, number their errors differently and supply their own message.
  if (ec.category() == asio::system_category() || ec.category() == std::system_category() ||
      ec.category() == std::generic_category()) {
    return os_error_text(ec);
  }
  return ec.message();
}

// Ends inside an open h1, so reply_page has to close h1, main, body and html. The style is inline
// because the listener serves no other resource.
constexpr std::string_view PAGE_HEAD =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tamri</title><style>"
    "body{font-family:system-ui,-apple-system,Segoe UI,sans-serif;background:#fafaf9;color:#1c1917;"
    "display:flex;align-items:center;justify-content:center;min-height:100vh;margin:0}"
    "main{text-align:center;padding:2rem}h1{font-size:1.25rem;margin:0 0 .5rem}"
    "p{color:#57534e;font-size:.875rem;margin:0}"
    "@media(prefers-color-scheme:dark){body{background:#1c1917;color:#fafaf9}p{color:#a8a29e}}"
    "</style></head><body><main><h1>";

constexpr std::string_view NOT_FOUND_REPLY = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

using asio::ip::tcp;

// One sign-in wait: the listener, the deadline and the connections being served, all driven by one
// single-threaded io_context, so none of it needs a lock.
class Wait {
 public:
  Wait(asio::io_context& io, tcp::acceptor& acceptor, const LoopbackSettings& settings)
      : io_(io), acceptor_(acceptor), deadline_(io), settings_(settings) {}

  Result<OAuthLoopbackResult> run() {
    deadline_.expires_after(settings_.sign_in_timeout);
    deadline_.async_wait([this](const std::error_code& ec) {
      // finish cancels this timer, which runs the handler with an error; the check keeps that from
      // counting as a timeout.
      if (!ec) finish(fail("timed out waiting for the sign-in redirect"));
    });
    accept_next();
    io_.run();
    if (!outcome_) return fail("loopback listener failed: the wait ended without an outcome");
    return std::move(*outcome_);
  }

 private:
  // Read and write handlers hold the shared pointer, so the buffers they use outlive the removal
  // of the connection from open_.
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io), idle(io) {}
    tcp::socket socket;
    asio::steady_timer idle;  // closes the connection when the peer stays silent
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    std::string request;
    std::array<char, REDIRECT_READ_CHUNK> chunk{};
    std::optional<OAuthLoopbackResult> result;
    // async_write reads from this text until it completes, so it cannot be a local of respond.
    std::string reply;
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  // The listener keeps accepting: a connection beyond the slots closes the one idle the longest.
  void accept_next() {
    if (finished_ || accepting_) return;
    accepting_ = true;
    auto conn = std::make_shared<Connection>(io_);
    acceptor_.async_accept(conn->socket, [this, conn](const std::error_code& ec) {
      accepting_ = false;
      if (finished_) return;
      if (ec) {
        finish(fail("loopback listener failed: " + error_text(ec)));
        return;
      }
      // Room is made before the new connection is added: with a limit of 4, the fifth arrival
      // first closes one of the four. A limit of 0 acts as 1.
      if (open_.size() >= std::max<std::size_t>(settings_.max_open_connections, 1)) close_longest_idle();
      // Handlers carry this number instead of an iterator. It is not reused, so a handler that
      // runs after its connection was closed finds nothing in open_ and stops.
      const auto id = next_id_++;
      open_.emplace(id, conn);
      touch(id, conn);
      read(id, conn);
      accept_next();
    });
  }

  void close_longest_idle() {
    auto oldest = open_.begin();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->second->last_activity < oldest->second->last_activity) oldest = it;
    }
    if (oldest == open_.end()) return;
    log::debug(LOG_TARGET, "oauth: every loopback slot is taken; closing the connection idle the longest");
    close(oldest);
  }

  // The peer was heard from: its idle time starts again.
  void touch(std::uint64_t id, const ConnectionPtr& conn) {
    conn->last_activity = std::chrono::steady_clock::now();
    // A new expiry cancels the wait set by the previous touch, whose handler then sees an error
    // and returns.
    conn->idle.expires_after(settings_.idle_timeout);
    conn->idle.async_wait([this, id](const std::error_code& ec) {
      if (ec || finished_) return;
      if (auto it = open_.find(id); it != open_.end()) {
        log::debug(LOG_TARGET, "oauth: closing a loopback connection idle for {} ms", settings_.idle_timeout.count());
        close(it);
        accept_next();
      }
    });
  }

  // Erasing invalidates the iterator, so callers must not use it afterwards.
  void close(std::map<std::uint64_t, ConnectionPtr>::iterator it) {
    std::error_code ignored;
    it->second->idle.cancel();
    it->second->socket.close(ignored);
    open_.erase(it);
  }

  void read(std::uint64_t id, const ConnectionPtr& conn) {
    conn->socket.async_read_some(asio::buffer(conn->chunk), [this, id, conn](const std::error_code& ec, std::size_t n) {
      if (finished_ || !open_.contains(id)) return;
      if (ec == asio::error::eof) return respond(id, conn);  // the peer closed its side
      if (ec) {
        log::warn(LOG_TARGET, "oauth: ignoring loopback connection: {}",
                  "could not read the redirect request: " + error_text(ec));
        // A read error ends this connection only; without a result, done lets the wait continue.
        return done(id, std::nullopt);
      }
      touch(id, conn);
      conn->request.append(conn->chunk.data(), n);
      // Only the request line is used, so reading stops at the blank line after the headers. The
      // size is tested after appending, so the request can pass the limit by less than one chunk.
      if (conn->request.find("\r\n\r\n") != std::string::npos || conn->request.size() >= REDIRECT_MAX_REQUEST_BYTES) {
        return respond(id, conn);
      }
      read(id, conn);
    });
  }

  void respond(std::uint64_t id, const ConnectionPtr& conn) {
    conn->result = parse_redirect_request(utf8_lossy(conn->request));
    conn->reply = redirect_reply(conn->result);
    asio::async_write(conn->socket, asio::buffer(conn->reply),
                      [this, id, conn](const std::error_code& ec, std::size_t) {
                        if (finished_ || !open_.contains(id)) return;
                        // A failed write is only logged: the result is already parsed and still
                        // ends the wait.
                        if (ec)
                          log::warn(LOG_TARGET, "oauth: could not write the loopback response: {}", error_text(ec));
                        done(id, std::move(conn->result));
                      });
  }

  // The connection is over: closed, and its result (if any) ends the wait.
  void done(std::uint64_t id, std::optional<OAuthLoopbackResult> result) {
    if (auto it = open_.find(id); it != open_.end()) close(it);
    if (result) return finish(std::move(*result));
    accept_next();
  }

  // Ends the wait: the deadline, the listener and every connection still open are closed (without a
  // reply), so io_context::run returns once their handlers have drained.
  void finish(Result<OAuthLoopbackResult> outcome) {
    if (finished_) return;
    // Handlers test this flag, so the completions caused by the closing below do nothing.
    finished_ = true;
    outcome_ = std::move(outcome);
    deadline_.cancel();
    std::error_code ignored;
    acceptor_.close(ignored);
    // close() would erase entries from the map during this loop, so the connections are shut here
    // and the map is cleared afterwards.
    for (auto& [id, conn] : open_) {
      conn->idle.cancel();
      conn->socket.close(ignored);
    }
    open_.clear();
  }

  asio::io_context& io_;
  tcp::acceptor& acceptor_;
  asio::steady_timer deadline_;
  const LoopbackSettings& settings_;
  std::map<std::uint64_t, ConnectionPtr> open_;
  std::uint64_t next_id_ = 0;
  bool accepting_ = false;
  bool finished_ = false;
  // Empty until finish runs, which keeps "no outcome yet" apart from an outcome that is an error.
  std::optional<Result<OAuthLoopbackResult>> outcome_;
};

}  // namespace

std::string to_json(const OAuthLoopbackResult& result) {
  std::string out;
  json::ObjectWriter w(out);
  w.opt_str("code", result.code).opt_str("state", result.state).opt_str("error", result.error);
  w.close();
  return out;
}

// Only lowercase ASCII letters and digits pass, so the name needs no escaping in the path: "abc1"
// is accepted, "Abc" and "a/b" are refused.
Result<std::string> loopback_redirect_uri(std::string_view provider) {
  for (const char c : provider) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return fail("unsupported OAuth provider: " + std::string(provider));
    }
  }
  if (provider.empty()) return fail("unsupported OAuth provider: ");
  return "http://" + std::string(LOOPBACK_HOST) + ":" + std::to_string(LOOPBACK_PORT) + "/auth/callback/" +
         std::string(provider);
}

// Escapes are decoded to bytes first and UTF-8 is checked at the end, because one character can
// span several escapes: %C3%A9 becomes two bytes that form a single letter. An incomplete or
// non-hex escape, as in "100%" or "%zz", stays as it is.
std::string percent_decode_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return utf8_lossy(out);
}

std::optional<OAuthLoopbackResult> parse_redirect_request(std::string_view request_text) {
  std::string_view line = request_text.substr(0, request_text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto target = second_token(line);
  if (!target) return std::nullopt;
  const auto question = target->find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target->substr(question + 1);

  OAuthLoopbackResult result;
  // An empty query makes one pass with an empty pair and matches nothing. For a repeated key the
  // last value wins: "code=a&state=x&code=b" gives code b.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Only the first '=' splits, so "code=ab==" keeps "ab==" as its value. A bare "error" has an
    // empty value but still sets the field, and so counts as an error.
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (key == "code") {
      result.code = percent_decode_component(value);
    } else if (key == "state") {
      result.state = percent_decode_component(value);
    } else if (key == "error") {
      result.error = percent_decode_component(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // A state alone is no outcome. An error without a code is one, and it ends the wait.
  if (!result.code && !result.error) return std::nullopt;
  return result;
}

std::string reply_page(bool signed_in) {
  std::string page(PAGE_HEAD);
  page += signed_in ? "You are signed in" : "Sign-in was not completed";
  page += "</h1><p>";
  page += signed_in ? "You can close this tab and go back to Tamri." : "You can close this tab and try again in Tamri.";
  page += "</p></main></body></html>";
  return page;
}

std::string redirect_reply(const std::optional<OAuthLoopbackResult>& result) {
  if (!result) return std::string(NOT_FOUND_REPLY);
  // An error decides the page even when a code came with it.
  const std::string body = reply_page(!result->error.has_value());
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

Result<OAuthLoopbackResult> authorize(std::string_view auth_url, framework::Opener& opener,
                                      const LoopbackSettings& settings) {
  if (!auth_url.starts_with("https://")) return fail("authorization URL must be https");

  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  {
    // Each step runs only if the ones before it succeeded, so ec keeps the first failure for the
    // message.
    std::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(std::string(LOOPBACK_HOST), ec), settings.port);
    if (!ec) acceptor.open(tcp::v4(), ec);
    // Lets a new sign-in bind the port while closed connections of an earlier one are still in
    // TIME_WAIT.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) {
      return fail(
          fmt::format("could not listen on {}:{} for the sign-in redirect ({}); another program may be using that port",
                      LOOPBACK_HOST, settings.port, error_text(ec)));
    }
  }
  log::info(LOG_TARGET, "oauth: listening on {}:{} for the sign-in redirect", LOOPBACK_HOST, settings.port);

  // The browser opens only once the port is listening; a redirect that arrives before run starts
  // waits in the listen backlog. On failure the acceptor's destructor releases the port.
  if (auto opened = opener.open_url(auth_url); !opened) {
    return fail("could not open the browser for sign-in: " + opened.error().message);
  }
  Wait wait(io, acceptor, settings);
  return wait.run();
}

}  // namespace tamri::sign_in
