// Browser sign-in: the redirect URI, the request parsing, and the real authorize command driven
// in-process through the dispatcher, with a fake browser that talks to the listener over real sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "sign_in/loopback.hpp"
#include "framework/router.hpp"
#include "support/process.hpp"

using namespace tamri;
using namespace std::chrono_literals;
using sign_in::LoopbackSettings;
using sign_in::OAuthLoopbackResult;

namespace {

// Compared with the whole byte stream a client receives, so it holds the complete reply: no body,
// and Connection: close, because the client reads until the peer closes.
const std::string NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The UTF-8 form of U+FFFD, the replacement character that takes the place of bytes that are not
// valid UTF-8 in decoded values.
const std::string U_FFFD = "\xEF\xBF\xBD";

// Builds everything that comes before the page. The length is the page's size in bytes, so a
// caller appends exactly that page; 592 gives "Content-Length: 592". Header order and spelling
// count, because tests compare whole replies.
std::string page_reply_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// ---- a minimal socket client, the way a browser would talk to the listener ----

class Client {
 public:
  // Connects in the constructor and blocks until that succeeds or fails. A failure does not throw:
  // it is kept in connect_errno_, so a test can ask why the connection was refused. The host must
  // be a dotted IPv4 address, as inet_pton takes no names.
  Client(std::uint16_t port, const char* host = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each recv to 10 s, so a listener that never closes a connection makes a test fail
    // instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    // errno is saved at once, since a later library call may overwrite it.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) connect_errno_ = errno;
  }
  ~Client() { close(); }
  // A copy would share the descriptor and both destructors would close it, so the client can be
  // neither copied nor moved; lists hold it through unique_ptr.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connect_errno_ == 0; }
  int connect_errno() const { return connect_errno_; }
  // Repeats until all bytes are handed over, as one call may take only a part. Errors end the loop
  // quietly: the listener may have closed already, and what matters is then seen in the read. An
  // empty view sends nothing.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a socket the listener has closed would raise SIGPIPE and
      // end the whole test process.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Ends only the sending side: the listener sees end of input, while the reply can still be read
  // here.
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  // Waits for the peer to close without sending anything: true for an orderly close, false when bytes
  // came or 10 s passed.
  bool closed_silently() {
    char c;
    // Only an orderly close gives 0. A byte gives 1, and a time-out or a reset gives -1, so these
    // three all answer false.
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  // Everything until the peer closes (or resets, or 10 s pass).
  std::string read_all() {
    std::string out;
    char buf[4096];
    while (true) {
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Closes with a reset instead of an orderly close.
  void reset() {
    // Linger switched on with zero seconds makes the following close drop the connection with a
    // reset. The option must be set before close, while the descriptor is still valid.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }
  void close() {
    // May be called again: reset() and the scripts close early and the destructor closes once
    // more. Setting fd_ to -1 keeps that second call from closing a descriptor number which
    // another thread has been given since.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int connect_errno_ = 0;
};

// Binding to port 0 lets the system choose a free port. The acceptor is closed on return, so the
// command can bind the number; nothing reserves it in between.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// True when a listener can take the port now (address reuse on, as the sign-in listener has it).
bool can_listen_on(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io);
  std::error_code ec;
  a.open(asio::ip::tcp::v4(), ec);
  // With address reuse, connections of an earlier wait that still linger in TIME_WAIT do not block
  // the bind, while a socket that is still listening does. So false points to a live listener and
  // not to leftovers.
  a.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  a.bind(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  // Each call writes ec anew, so listen runs only after a successful bind; otherwise its result
  // would replace the bind error.
  if (!ec) a.listen(128, ec);
  return !ec;
}

// A browser stand-in: asked to open a URL, it records it and runs its script on another thread.
class FakeBrowser final : public framework::Opener {
 public:
  // Read on the script thread without the lock. Set it before authorize, and replace it only after
  // join(), when no earlier thread can still be running it.
  std::function<void(const std::string& url)> script;

  // Returns without waiting for the script, so the caller can go on and serve the connections the
  // script makes. Scripts connect straight away, which works because the command listens before it
  // opens the browser.
  Result<void> open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    urls_.emplace_back(url);
    // The URL is copied into the thread, since the view need not outlive this call. The thread
    // also uses this object, so it has to be joined before the object goes.
    threads_.emplace_back([this, u = std::string(url)] {
      if (script) script(u);
    });
    return ok();
  }
  std::vector<std::string> urls() {
    // The list is copied under the lock, because open_url may be adding to it from another thread.
    std::lock_guard lock(mutex_);
    return urls_;
  }
  // Takes the threads out under the lock and joins them outside it, so a script that leads to
  // another open_url does not wait for a mutex held here. A second call finds an empty list, which
  // lets tests, TearDown and the destructor all call it.
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  ~FakeBrowser() override { join(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<std::thread> threads_;
};

class OAuthCommand : public ::testing::Test {
 protected:
  // Each test has its own core, with the fake browser as its opener. No settings are stored here:
  // a test that skips use_settings runs on the default port, 44567.
  void SetUp() override {
    core_ = std::make_shared<framework::AppCore>();
    core_->identifier = "test.app";
    core_->opener = browser_;
    app_ = framework::AppHandle(core_);
  }
  void TearDown() override {
    // The browser goes first: a script may itself deliver an invocation, as the second sign-in
    // test does, so the runtime is joined once no script can give it more work.
    browser_->join();
    core_->runtime.join();
  }

  // Call before authorize. Fields left out of the designated initializer keep the defaults of
  // LoopbackSettings, so a test names just the limits it is about.
  void use_settings(LoopbackSettings s) { core_->state.manage(std::make_shared<LoopbackSettings>(s)); }

  // Delivers an invocation as the window would; the future holds its answer.
  std::future<framework::Answer> invoke(const std::string& command, framework::Payload payload) {
    // The promise is shared with the responder, which may answer after this function has returned.
    // It takes one answer: a second set_value would throw.
    auto promise = std::make_shared<std::promise<framework::Answer>>();
    auto future = promise->get_future();
    framework::Invocation inv;
    inv.command = command;
    inv.payload = std::move(payload);
    inv.responder = framework::Responder([promise](framework::Answer a) { promise->set_value(std::move(a)); });
    framework::deliver(app_, std::move(inv), commands::handle_invoke);
    return future;
  }
  framework::Answer authorize(const std::string& auth_url) {
    auto f = invoke("oauth_loopback_authorize", framework::Arguments(json::Value{{"auth_url", auth_url}}));
    // Longer than the 20 s sign-in limits some tests set, so an ordinary time-out still arrives as
    // an answer. A future made from a promise does not block when destroyed, so giving up here
    // really returns.
    if (f.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 30 s";
      return {false, "no answer"};
    }
    return f.get();
  }

  // Held by its own type so tests can set the script and read the URLs; the core holds the same
  // object as a plain Opener.
  std::shared_ptr<FakeBrowser> browser_ = std::make_shared<FakeBrowser>();
  std::shared_ptr<framework::AppCore> core_;
  framework::AppHandle app_;
};

// Joins the outcome and the text, so that one comparison catches a right text with the wrong
// outcome.
std::string answer_text(const framework::Answer& a) { return (a.ok ? "ok: " : "err: ") + a.text; }

}  // namespace

// ---- pure parts ----

TEST(OAuthLoopback, RedirectUriForProviders) {
  // Lower-case letters and digits pass; a capital, a hyphen, a space, a non-ASCII letter and an
  // empty name are refused. The message repeats the name as given, so " google" leaves two spaces
  // after the colon.
  const std::pair<std::string, std::string> cases[] = {
      {"google", "ok http://127.0.0.1:44567/auth/callback/google"},
      {"google2", "ok http://127.0.0.1:44567/auth/callback/google2"},
      {"Google", "err unsupported OAuth provider: Google"},
      {"git-hub", "err unsupported OAuth provider: git-hub"},
      {" google", "err unsupported OAuth provider:  google"},
      {"goögle", "err unsupported OAuth provider: goögle"},
      {"", "err unsupported OAuth provider: "},
  };
  for (const auto& [provider, expected] : cases) {
    const auto r = sign_in::loopback_redirect_uri(provider);
    EXPECT_EQ(r ? "ok " + *r : "err " + r.error().message, expected) << provider;
  }
}

TEST(OAuthLoopback, PercentDecoding) {
  // Decoding is done once: "%2525" becomes "%25", not "%". A plus becomes a space but "%2B" stays
  // a plus. A broken escape is kept: in "%%41" the first percent sign is not followed by two hex
  // digits, so it stays and "%41" becomes A. Invalid UTF-8 is replaced afterwards: the cut
  // sequence e2 82 gives one U+FFFD, while ed a0 80, a surrogate, gives three, since no two of its
  // bytes begin a valid character.
  const std::pair<std::string, std::string> cases[] = {
      {"4%2F0Ab", "4/0Ab"},
      {"a+b%20c", "a b c"},
      {"%zz", "%zz"},
      {"x%4", "x%4"},
      {"%", "%"},
      {"%2B", "+"},
      {"%2525", "%25"},
      {"%e9", U_FFFD},
      {"%C3%A9", "é"},
      {"%c3%a9", "é"},
      {"%41%4a%4A", "AJJ"},
      {"", ""},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"%e2%82", U_FFFD},
      {"a%ffb%fe", "a" + U_FFFD + "b" + U_FFFD},
      {"%ed%a0%80", U_FFFD + U_FFFD + U_FFFD},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(sign_in::percent_decode_component(in), expected) << in;
}

TEST(OAuthLoopback, ParsesTheRequestLine) {
  using R = OAuthLoopbackResult;
  // The target is the second word of the first line, split at any Unicode white space, such as
  // U+3000 or U+00A0. Method, path and version do not matter. Keys are case-sensitive, the last
  // duplicate wins, and a value runs on past further equals signs: "a=b%3D" gives "a=b=". A key
  // without a value is an empty string, not an absent one. A result needs a code or an error; a
  // state alone gives none.
  const std::pair<std::string, std::optional<R>> cases[] = {
      {"GET /auth/callback/google?code=4%2F0Ab&state=abc HTTP/1.1\r\nHost: x\r\n\r\n", R{"4/0Ab", "abc", {}}},
      {"GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n", R{{}, "s", "access_denied"}},
      {"POST /anything?code=1 HTTP/1.0", R{"1", {}, {}}},
      {"GET /?code HTTP/1.1", R{"", {}, {}}},
      {"GET /?code=a&code=b&state=1&state=2", R{"b", "2", {}}},
      {"GET /?=x&CODE=y&Error=z&codes=1&code=ok&&x HTTP/1.1", R{"ok", {}, {}}},
      {"GET /?code=a=b%3D HTTP/1.1", R{"a=b=", {}, {}}},
      {"GET /p?q?code=1 HTTP/1.1", std::nullopt},
      {"  GET\xE3\x80\x80\t/cb?code=u\xC2\xA0HTTP/1.1\r\n", R{"u", {}, {}}},
      {"GET /?error=", R{{}, {}, ""}},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /auth/callback/google HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /?state=x HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /?CODE=1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET\r\n\r\n", std::nullopt},
      {"\r\nGET /?code=1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"", std::nullopt},
      {"GET /\n?code=1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(sign_in::parse_redirect_request(text), expected) << text;
  }
  // The query's split is '?' first, then '&' and '=': "q?code=1" keeps its key "q?code".
  EXPECT_EQ(sign_in::parse_redirect_request("GET /p?q?code=1&code=2"), (R{"2", {}, {}}));
}

TEST(OAuthLoopback, RepliesAndPages) {
  const auto signed_in = sign_in::reply_page(true);
  const auto not_completed = sign_in::reply_page(false);
  // Sizes are in bytes and return as Content-Length below. They follow from the parts: 498 bytes
  // up to and including the opening h1 tag, plus a tail of 94 for the signed-in page or 104 for
  // the other. Changing a text means changing its size here and in the reply checks.
  EXPECT_EQ(signed_in.size(), 592u);
  EXPECT_EQ(not_completed.size(), 602u);
  const auto head_end = signed_in.find("<h1>") + 4;
  EXPECT_EQ(head_end, 498u);
  // The two pages are the same up to the heading, so the title cannot tell them apart.
  EXPECT_EQ(signed_in.substr(0, head_end), not_completed.substr(0, head_end));
  EXPECT_EQ(signed_in.substr(0, 66), R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>)");
  EXPECT_EQ(signed_in.substr(head_end),
            "You are signed in</h1><p>You can close this tab and go back to Tamri.</p></main></body></html>");
  EXPECT_EQ(not_completed.substr(head_end),
            "Sign-in was not completed</h1><p>You can close this tab and try again in Tamri.</p></main></body></html>");

  EXPECT_EQ(sign_in::redirect_reply(std::nullopt), NOT_FOUND);
  EXPECT_EQ(NOT_FOUND.size(), 64u);
  EXPECT_EQ(sign_in::redirect_reply(OAuthLoopbackResult{"c", {}, {}}), page_reply_head(592) + signed_in);
  // An error wins over a code.
  EXPECT_EQ(sign_in::redirect_reply(OAuthLoopbackResult{"c", {}, "e"}), page_reply_head(602) + not_completed);
  // An error that is present but empty still counts: its presence decides, not its text.
  EXPECT_EQ(sign_in::redirect_reply(OAuthLoopbackResult{{}, {}, ""}), page_reply_head(602) + not_completed);
}

// ---- the real command ----

TEST_F(OAuthCommand, FakeBrowserCompletesASignIn) {
  const auto port = free_port();
  use_settings({.port = port});
  const std::string auth_url =
      "https://accounts.example.com/o/oauth2/v2/auth?client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
      std::to_string(port) + "%2Fauth%2Fcallback%2Fgoogle&state=St4teXyz&code_challenge=q";
  // The promises carry values from the browser thread to the test thread, and get() waits until
  // the script has set them, so no lock is needed.
  std::promise<std::string> reply;
  std::promise<int> other_loopback;
  browser_->script = [&](const std::string&) {
    // Only 127.0.0.1 listens; another loopback address of this machine is refused.
    Client elsewhere(port, "127.0.0.2");
    other_loopback.set_value(elsewhere.connect_errno());
    Client c(port);
    c.send(
        "GET /auth/callback/google?code=4%2F0Ab-C0de&state=St4teXyz HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "User-Agent: test\r\n\r\n");
    reply.set_value(c.read_all());
  };
  // Created before the command runs, so the listening line is among the records.
  log::Capture logs;
  const auto answer = authorize(auth_url);
  EXPECT_EQ(answer_text(answer), R"(ok: {"code":"4/0Ab-C0de","state":"St4teXyz","error":null})");
  // The URL reaches the browser unchanged, and once.
  EXPECT_EQ(browser_->urls(), std::vector<std::string>{auth_url});
  EXPECT_EQ(reply.get_future().get(), page_reply_head(592) + sign_in::reply_page(true));
  EXPECT_EQ(other_loopback.get_future().get(), ECONNREFUSED);

  const std::string listening = "oauth: listening on 127.0.0.1:" + std::to_string(port) + " for the sign-in redirect";
  bool listened = false;
  for (const auto& r : logs.records()) {
    if (r.message == listening) {
      listened = true;
      EXPECT_EQ(r.level, log::Level::Info);
      EXPECT_EQ(r.target, "tamri_desktop_lib::commands::oauth");
    }
    // No record may hold a piece of the code, the state or the authorization host. Short pieces
    // are searched for, so the encoded and the decoded form of the code are both caught.
    for (const char* secret : {"C0de", "St4te", "accounts.example.com"}) {
      EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
    }
  }
  EXPECT_TRUE(listened);
  // Nothing outlives the command: a second sign-in binds the port afresh.
  browser_->join();
  // The script can be replaced because its thread has just been joined.
  browser_->script = [&](const std::string&) {
    Client c(port);
    c.send("GET /?error=access_denied HTTP/1.1\r\n\r\n");
    c.read_all();
  };
  // A refusal by the provider is still an ok answer: the command succeeded in getting the
  // redirect, and the caller reads the error field.
  EXPECT_EQ(answer_text(authorize("https://again")), R"(ok: {"code":null,"state":null,"error":"access_denied"})");
}

// Each request ends the wait; the browser sees the page of its variant.
TEST_F(OAuthCommand, RequestsThatEndTheWait) {
  const auto port = free_port();
  use_settings({.port = port});
  enum class Send { Normal, HalfClose, CloseAtOnce };
  struct Case {
    const char* name;
    std::string request;
    Send mode;
    int page;  // 1 signed in, 0 not completed, -1 not read
    std::string result;
  };
  // The prefix is 21 bytes, so 8171 bytes of padding fill the request to exactly 8192. The wait
  // has to end there without a blank line, and the code stands in front so that it is within those
  // bytes.
  const std::string big_prefix = "GET /cb?code=big&pad=";
  // All cases use one port in turn, so each sign-in also depends on the one before it having
  // released the port.
  const Case cases[] = {
      {"signed in", "GET /auth/callback/google?code=4%2F0Ab&state=abc HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"4/0Ab","state":"abc","error":null})"},
      {"provider refusal", "GET /auth/callback/google?error=access_denied&state=s HTTP/1.1\r\n\r\n", Send::Normal, 0,
       R"({"code":null,"state":"s","error":"access_denied"})"},
      {"code and error", "GET /?code=c&error=e HTTP/1.1\r\n\r\n", Send::Normal, 0,
       R"({"code":"c","state":null,"error":"e"})"},
      {"code without value", "GET /?code HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"","state":null,"error":null})"},
      {"duplicates", "GET /?code=a&state=1&code=b&state=2 HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"b","state":"2","error":null})"},
      {"plus and percent", "GET /?code=a+b%20c&state=%2B%2525 HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"a b c","state":"+%25","error":null})"},
      {"bad escapes", "GET /?code=%zz&state=%e9 HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"%zz","state":")" + U_FFFD + R"(","error":null})"},
      {"invalid UTF-8 in the request", "GET /?code=ok\xff HTTP/1.1\r\n\r\n", Send::Normal, 1,
       R"({"code":"ok)" + U_FFFD + R"(","state":null,"error":null})"},
      {"POST to any path", "POST /anything?code=1 HTTP/1.0\r\n\r\n", Send::Normal, 1,
       R"({"code":"1","state":null,"error":null})"},
      {"no blank line, peer closes its side", "GET /?code=h HTTP/1.1\r\nHost: x", Send::HalfClose, 1,
       R"({"code":"h","state":null,"error":null})"},
      {"8192 bytes without a blank line", big_prefix + std::string(8192 - big_prefix.size(), 'x'), Send::Normal, 1,
       R"({"code":"big","state":null,"error":null})"},
      {"browser gone before the reply", "GET /?code=gone HTTP/1.1\r\n\r\n", Send::CloseAtOnce, -1,
       R"({"code":"gone","state":null,"error":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::string> reply;
    // Captures the locals of this round by reference; the join at the end of the round keeps them
    // alive for as long as the thread uses them.
    browser_->script = [&](const std::string&) {
      Client client(port);
      client.send(c.request);
      if (c.mode == Send::HalfClose) client.half_close();
      // The reply may then have nobody to read it, and the code must still be answered.
      if (c.mode == Send::CloseAtOnce) client.close();
      // The promise is set even when nothing is read, because the test waits on it in every round.
      reply.set_value(c.page < 0 ? "" : client.read_all());
    };
    EXPECT_EQ(answer_text(authorize("https://provider.example/auth")), "ok: " + c.result);
    const auto got = reply.get_future().get();
    if (c.page >= 0) {
      const auto page = sign_in::reply_page(c.page == 1);
      EXPECT_EQ(got, page_reply_head(page.size()) + page);
    }
    browser_->join();
  }
}

// Requests without code or error get the 404 and the wait goes on, until a real redirect comes.
TEST_F(OAuthCommand, RequestsThatKeepTheWaitGoing) {
  const auto port = free_port();
  use_settings({.port = port});
  // NotFoundOrNothing is for a request longer than the listener reads: closing a socket with
  // unread bytes makes the system send a reset, which can throw away the 404 before the client has
  // read it.
  enum class Expect { NotFound, NotFoundOrNothing, Nothing };
  struct Case {
    const char* name;
    std::string request;
    Expect reply;
    bool reset_after_send = false;
  };
  const Case cases[] = {
      {"favicon", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Expect::NotFound},
      {"no query", "GET /auth/callback/google HTTP/1.1\r\n\r\n", Expect::NotFound},
      {"state alone", "GET /?state=x HTTP/1.1\r\n\r\n", Expect::NotFound},
      {"keys in capitals", "GET /?CODE=1&ERROR=2 HTTP/1.1\r\n\r\n", Expect::NotFound},
      {"no target", "GET\r\n\r\n", Expect::NotFound},
      {"code on the second line", "\r\nGET /?code=1 HTTP/1.1\r\n\r\n", Expect::NotFound},
      {"code beyond the first 8 KiB", "GET /?pad=" + std::string(9000, 'x') + "&code=late HTTP/1.1\r\n\r\n",
       Expect::NotFoundOrNothing},
      {"empty connection", "", Expect::Nothing},
      {"reset in the middle of a request", "GET /?code=cut", Expect::Nothing, true},
  };
  // Written by the browser thread alone and read after its join, hence no lock.
  std::vector<std::string> replies;
  log::Capture logs;
  const std::string read_failure =
      "oauth: ignoring loopback connection: could not read the redirect request: "
      "Connection reset by peer (os error 104)";
  browser_->script = [&](const std::string&) {
    for (const auto& c : cases) {
      Client client(port);
      if (c.reply == Expect::Nothing) {
        client.send(c.request);
        // The script waits up to 5 s, 500 times 10 ms, for the warning. Otherwise the final
        // redirect could end the wait before the reset connection had been looked at.
        if (c.reset_after_send) {
          client.reset();
          // The reset connection is dropped with a warning before the real redirect comes.
          for (int i = 0; i < 500 && !logs.contains(read_failure); ++i) std::this_thread::sleep_for(10ms);
        }
        // An empty entry keeps replies in step with cases, since they are compared by index.
        replies.emplace_back();
        continue;
      }
      client.send(c.request);
      replies.push_back(client.read_all());
    }
    Client client(port);
    client.send("GET /auth/callback/google?code=final&state=s HTTP/1.1\r\n\r\n");
    replies.push_back(client.read_all());
  };
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")),
            R"(ok: {"code":"final","state":"s","error":null})");
  browser_->join();
  // Must hold before the loop indexes replies: nine cases and the final redirect make ten.
  ASSERT_EQ(replies.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    switch (cases[i].reply) {
      case Expect::NotFound: EXPECT_EQ(replies[i], NOT_FOUND); break;
      case Expect::NotFoundOrNothing: EXPECT_TRUE(replies[i] == NOT_FOUND || replies[i].empty()) << replies[i]; break;
      case Expect::Nothing: break;
    }
  }
  EXPECT_EQ(replies.back(), page_reply_head(592) + sign_in::reply_page(true));
  bool warned = false;
  for (const auto& r : logs.records()) {
    if (r.message == read_failure)
      warned = r.level == log::Level::Warn && r.target == "tamri_desktop_lib::commands::oauth";
    // Neither the cut-off code nor the accepted one may show up in the log, not even in the
    // warning about the failed read.
    EXPECT_EQ(r.message.find("cut"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("final"), std::string::npos) << r.message;
  }
  EXPECT_TRUE(warned);
}

// A browser may open sockets it never uses (or uses late); they must not hold up the real redirect.
TEST_F(OAuthCommand, IdleConnectionsDoNotHoldUpTheRedirect) {
  const auto port = free_port();
  use_settings({.port = port, .sign_in_timeout = 20s});
  std::promise<std::pair<std::string, std::string>> left_open;
  browser_->script = [&](const std::string&) {
    // The idle and the half-sent connection are opened first, so a listener that served one
    // connection at a time would be stuck on them until the deadline.
    Client idle(port);
    Client half(port);
    half.send("GET /?code=slow");
    Client real(port);
    real.send("GET /?code=quick HTTP/1.1\r\n\r\n");
    real.read_all();
    // Once the wait is over, the connections still open are closed without a reply.
    left_open.set_value({idle.read_all(), half.read_all()});
  };
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")),
            R"(ok: {"code":"quick","state":null,"error":null})");
  EXPECT_EQ(left_open.get_future().get(), (std::pair<std::string, std::string>{"", ""}));
}

// Sockets that stay silent are closed after the idle time-out, and while every slot is taken a new
// connection makes the one idle the longest give way: no number of them keeps the redirect out.
TEST_F(OAuthCommand, SilentConnectionsAreClosedOrMakeWay) {
  const auto port = free_port();
  // Idle connections outlive the whole wait here: only making way lets the redirect in.
  use_settings({.port = port, .sign_in_timeout = 20s, .idle_timeout = 60s});
  std::promise<bool> first_silent_closed;
  browser_->script = [&](const std::string&) {
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 100; ++i) silent.push_back(std::make_unique<Client>(port));
    Client real(port);
    real.send("GET /?code=through HTTP/1.1\r\n\r\n");
    real.read_all();
    // Waits at most 10 s, far less than the 60 s idle limit, so a close seen here comes from
    // making way or from the end of the wait.
    first_silent_closed.set_value(silent.front()->closed_silently());
  };
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")),
            R"(ok: {"code":"through","state":null,"error":null})");
  EXPECT_TRUE(first_silent_closed.get_future().get());
}

TEST_F(OAuthCommand, IdleTimeOutClosesASilentConnection) {
  const auto port = free_port();
  // With one slot, the second connection can be served only when the first is gone, and the real
  // one only when both are. The short idle limit keeps that quick.
  use_settings({.port = port, .sign_in_timeout = 20s, .max_open_connections = 1, .idle_timeout = 200ms});
  std::promise<std::pair<bool, bool>> closed;
  browser_->script = [&](const std::string&) {
    Client silent(port);
    Client half(port);  // takes the one slot once the silent one is gone
    // Having sent a part of a request does not spare a connection: it is closed without a reply
    // like the silent one.
    half.send("GET /?code=nev");
    const bool silent_closed = silent.closed_silently();
    const bool half_closed = half.closed_silently();
    Client real(port);
    real.send("GET /?code=after HTTP/1.1\r\n\r\n");
    real.read_all();
    closed.set_value({silent_closed, half_closed});
  };
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")),
            R"(ok: {"code":"after","state":null,"error":null})");
  EXPECT_EQ(closed.get_future().get(), (std::pair<bool, bool>{true, true}));
}

TEST_F(OAuthCommand, DeadlineEndsTheWaitAndFreesThePort) {
  const auto port = free_port();
  use_settings({.port = port, .sign_in_timeout = 300ms});
  std::promise<std::string> idle_reply;
  browser_->script = [&](const std::string&) {
    Client idle(port);
    // The request has no blank line and its side stays open, so it is not complete when the 300 ms
    // are over, and its code must not become the answer.
    idle.send("GET /?code=never");
    idle_reply.set_value(idle.read_all());
  };
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")), "err: timed out waiting for the sign-in redirect");
  EXPECT_EQ(idle_reply.get_future().get(), "");  // closed without a reply
  // Checked right after the answer: the listener must be closed by the time the caller hears of
  // the time-out, so that a new attempt can start at once.
  EXPECT_TRUE(can_listen_on(port));
}

TEST_F(OAuthCommand, BrowserThatCannotBeOpened) {
  const auto port = free_port();
  use_settings({.port = port});
  // Two ways to fail: the program does not exist, or it starts and exits with a non-zero status.
  // Both give an error at once instead of waiting for a redirect that cannot come.
  const std::pair<std::vector<std::string>, std::string> launchers[] = {
      {{"/nonexistent/tamri-browser"},
       "could not open the browser for sign-in: No such file or directory (os error 2)"},
      {{"false"}, "could not open the browser for sign-in: Launcher \"false\" failed with exit status 1"},
  };
  for (const auto& [launcher, message] : launchers) {
    core_->opener = std::make_shared<framework::LauncherOpener>(launcher);
    EXPECT_EQ(answer_text(authorize("https://provider.example/auth")), "err: " + message);
    // The listener was already open when the launch failed, so it has to be closed on this path
    // too; the second launcher needs the same port.
    EXPECT_TRUE(can_listen_on(port));
  }
}

// The one test on the real port: a busy port gives its message before any browser is opened, while a
// URL that is not https is refused before the port is even tried.
TEST_F(OAuthCommand, BusyDefaultPortAndNonHttpsUrls) {
  asio::io_context io;
  asio::ip::tcp::acceptor blocker(io);
  std::error_code ec;
  blocker.open(asio::ip::tcp::v4(), ec);
  blocker.bind(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 44567), ec);
  if (!ec) blocker.listen(1, ec);
  // False when some other program holds the port. The commands find it busy either way, so the
  // checks hold; only the check that the port becomes free is then left out.
  const bool ours = !ec;

  const std::string busy =
      "err: could not listen on 127.0.0.1:44567 for the sign-in redirect (Address already in use (os error 98)); "
      "another program may be using that port";
  EXPECT_EQ(answer_text(authorize("https://provider.example/auth")), busy);
  // The scheme alone passes the https check, and so this URL gets as far as the busy port.
  EXPECT_EQ(answer_text(authorize("https://")), busy);
  // The check is an exact prefix test: capitals, a leading space and a single slash all fail. The
  // busy port would give a different message, so this also shows the order of the two checks.
  for (const char* url :
       {"http://provider.example/auth", "HTTPS://provider.example/auth", " https://x", "https:/", ""}) {
    EXPECT_EQ(answer_text(authorize(url)), "err: authorization URL must be https") << url;
  }
  EXPECT_TRUE(browser_->urls().empty());
  if (ours) {
    blocker.close();
    EXPECT_TRUE(can_listen_on(44567));
  }
}

TEST_F(OAuthCommand, SecondSignInWhileOneListens) {
  const auto port = free_port();
  use_settings({.port = port});
  std::promise<framework::Answer> second;
  browser_->script = [&](const std::string& url) {
    // Were the second sign-in to open the browser, its script would stop here instead of starting
    // a third one.
    if (url != "https://first") return;
    auto f = invoke("oauth_loopback_authorize", framework::Arguments(json::Value{{"auth_url", "https://second"}}));
    // The second answer is taken before the first redirect is sent, so both sign-ins really
    // overlap, and the first must still complete afterwards.
    second.set_value(f.get());
    Client c(port);
    c.send("GET /?code=one HTTP/1.1\r\n\r\n");
    c.read_all();
  };
  EXPECT_EQ(answer_text(authorize("https://first")), R"(ok: {"code":"one","state":null,"error":null})");
  EXPECT_EQ(answer_text(second.get_future().get()),
            "err: could not listen on 127.0.0.1:" + std::to_string(port) +
                " for the sign-in redirect (Address already in use (os error 98)); another program may be using "
                "that port");
  EXPECT_EQ(browser_->urls(), std::vector<std::string>{"https://first"});
}

// Through the development harness (whose opener is the real launcher, so no URL passes the https check).
TEST(OAuthHarness, ArgumentsAndChecks) {
  // A directory of its own keeps the harness away from the data of the user who runs the tests.
  const auto xdg = test::make_temp_dir("tamri-xdg");
  const auto r = test::run_process(
      TAMRI_INVOKE_BIN,
      R"({"cmd":"oauth_loopback_redirect_uri","args":{"provider":"google"}})"
      "\n"
      R"({"cmd":"oauth_loopback_redirect_uri","args":{"provider":"Google"}})"
      "\n"
      R"({"cmd":"oauth_loopback_redirect_uri","args":{"provider":""}})"
      "\n"
      R"({"cmd":"oauth_loopback_redirect_uri","args":{}})"
      "\n"
      R"({"cmd":"oauth_loopback_authorize","args":{"auth_url":"http://provider.example/auth"}})"
      "\n"
      R"({"cmd":"oauth_loopback_authorize","args":{"auth_url":5}})"
      "\n"
      R"({"cmd":"oauth_loopback_authorize","args":{}})"
      "\n",
      {{"XDG_DATA_HOME", xdg.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}});
  std::filesystem::remove_all(xdg);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One answer per input line, in the same order. An empty provider reaches the provider check,
  // whereas a missing one or a value of the wrong type is stopped while the arguments are taken.
  const std::vector<std::string> expected = {
      R"({"ok":"http://127.0.0.1:44567/auth/callback/google"})",
      R"({"err":"unsupported OAuth provider: Google"})",
      R"({"err":"unsupported OAuth provider: "})",
      R"({"err":"invalid args `provider` for command `oauth_loopback_redirect_uri`: command oauth_loopback_redirect_uri missing required key provider"})",
      R"({"err":"authorization URL must be https"})",
      R"({"err":"invalid args `auth_url` for command `oauth_loopback_authorize`: invalid type: integer `5`, expected a string"})",
      R"({"err":"invalid args `auth_url` for command `oauth_loopback_authorize`: command oauth_loopback_authorize missing required key auth_url"})",
  };
  EXPECT_EQ(r.out_lines(), expected);
}
