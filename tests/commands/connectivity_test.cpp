// set_server_url and check_server_reachable through the real dispatcher (the check as a task on the
// shared runtime) against a local HTTP server, and through the harness for the real time-out.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "commands/connectivity.hpp"
#include "support/http_server.hpp"
#include "support/in_process_app.hpp"

using namespace tamri;
using test::HttpReply;
using test::LocalHttpServer;

namespace {

std::vector<std::string> connectivity_lines(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    if (r.target == "tamri_desktop_lib::commands::connectivity") out.push_back(r.message);
  }
  return out;
}

}  // namespace

TEST(TrimUnicodeWhitespace, BothEndsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {" \t\nhttp://a b\r\n\v\f", "http://a b"},
      {"\u3000", ""},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u0085x\u3000y\u00a0", "x\u3000y"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no white space
      {"", ""},
      {"\u00e9", "\u00e9"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(commands::trim_unicode_whitespace(in), out) << in;
}

TEST(SetServerUrl, StoresTheTrimmedText) {
  test::InProcessApp app("http://initial");
  log::Capture capture;
  EXPECT_EQ(test::ok_line(app.invoke("set_server_url", R"({"server_url":" \t http://host:1/a b/ \r\n"})")), "ok null");
  EXPECT_EQ(app.server_url().get(), "http://host:1/a b/");
  EXPECT_EQ(test::ok_line(app.invoke("set_server_url", R"({"server_url":"\u3000 \n"})")),
            "err server_url cannot be empty");
  EXPECT_EQ(test::ok_line(app.invoke("set_server_url", R"({"server_url":5})")),
            "err invalid args `server_url` for command `set_server_url`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(app.server_url().get(), "http://host:1/a b/");
  EXPECT_EQ(test::ok_line(app.invoke("set_server_url", R"({"server_url":"not a url"})")), "ok null");
  EXPECT_EQ(app.server_url().get(), "not a url");
  EXPECT_EQ(test::ok_line(app.invoke("set_server_url", R"({"server_url":"https://bob:hunter2@example.test/"})")),
            "ok null");
  EXPECT_EQ(app.server_url().get(), "https://bob:hunter2@example.test/");
  EXPECT_EQ(connectivity_lines(capture),
            (std::vector<std::string>{"connectivity: server URL set to http://host:1/a b/",
                                      "connectivity: server URL set to not a url",
                                      "connectivity: server URL set to https://example.test/"}));

  // Without the state registered the framework's message comes first.
  auto core = std::make_shared<framework::AppCore>();
  framework::Invocation inv;
  inv.command = "set_server_url";
  framework::Answer answer;
  inv.responder = framework::Responder([&](framework::Answer a) { answer = std::move(a); });
  framework::deliver(framework::AppHandle(core), std::move(inv), commands::handle_invoke);
  EXPECT_EQ(
      answer.text,
      "state not managed for field `state` on command `set_server_url`. You must call `.manage()` before using this command");
}

TEST(CheckServerReachable, AnswersByTheFinalStatus) {
  LocalHttpServer server([](const test::HttpRequestSeen& r) {
    if (r.target == "/ok/health") return HttpReply::with(204, "No Content");
    if (r.target == "/missing/health") return HttpReply::with(404, "Not Found");
    if (r.target == "/busy/health") return HttpReply::with(503, "Busy Right Now");
    if (r.target == "/moved/health") return HttpReply::redirect("/ok/health");
    if (r.target == "/to-file/health") return HttpReply::redirect("file:///etc/hostname");
    return HttpReply::with(500, "Internal Server Error");
  });
  test::InProcessApp app("http://engine-server");
  const std::string base = server.base_url();
  log::Capture capture;
  const std::pair<std::string, const char*> cases[] = {
      {base + "/ok", "ok true"},
      {base + "/ok///", "ok true"},
      {base + "/moved", "ok true"},
      {base + "/missing", "ok false"},
      {base + "/busy/", "ok false"},
      {base + "/to-file", "ok false"},
      {"file:///etc", "ok false"},
      {"", "ok false"},
      {" " + base + "/ok", "ok false"},  // not trimmed here
      {"http://carol:pw@127.0.0.1:" + std::to_string(server.port()) + "/missing", "ok false"},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(test::ok_line(app.invoke("check_server_reachable", json::to_text(json::Value{{"server_url", url}}))),
              expected)
        << url;
  }
  EXPECT_EQ(
      test::ok_line(app.invoke("check_server_reachable", "{}")),
      "err invalid args `server_url` for command `check_server_reachable`: command check_server_reachable missing required key server_url");
  const auto lines = connectivity_lines(capture);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "connectivity: " + base + "/missing/health returned HTTP 404 Not Found");
  EXPECT_EQ(lines[1], "connectivity: " + base + "/busy/health returned HTTP 503 Service Unavailable");
  EXPECT_EQ(lines[2], "connectivity: request to " + base +
                          "/to-file/health failed: Protocol \"file\" not supported or disabled in libcurl");
  EXPECT_EQ(
      lines[3],
      "connectivity: request to file:///etc/health failed: Protocol \"file\" not supported or disabled in libcurl");
  EXPECT_TRUE(lines[4].starts_with("connectivity: request to /health failed: ")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("connectivity: request to  " + base + "/ok/health failed: ")) << lines[5];
  EXPECT_EQ(lines[6], "connectivity: " + base + "/missing/health returned HTTP 404 Not Found");
  // Probing never changes the server the engine uses.
  EXPECT_EQ(app.server_url().get(), "http://engine-server");
}

using ConnectivityHarness = test::HarnessTest;

TEST_F(ConnectivityHarness, ReachabilityCheckOfAServerThatNeverAnswers) {
  LocalHttpServer silent([](const test::HttpRequestSeen&) { return HttpReply::never(); });
  const auto r = invoke(R"({"cmd":"check_server_reachable","args":{"server_url":")" + silent.base_url() +
                        R"("}})"
                        "\n"
                        R"({"cmd":"set_server_url","args":{"server_url":" )" +
                        silent.base_url() +
                        R"( "}})"
                        "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out_lines(), (std::vector<std::string>{R"({"ok":false})", R"({"ok":null})"}));
  // The client gives up at its 5 s time-out; a loaded machine may notice a little later ("after 5138 ms").
  const std::string warned = "[WARN][tamri_desktop_lib::commands::connectivity] connectivity: request to " +
                             silent.base_url() + "/health failed: Operation timed out after ";
  const auto at = r.err.find(warned);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_GE(std::stol(r.err.substr(at + warned.size())), 5000) << r.err;
  EXPECT_NE(r.err.find("[INFO][tamri_desktop_lib::commands::connectivity] connectivity: server URL set to " +
                       silent.base_url() + "\n"),
            std::string::npos);
}
