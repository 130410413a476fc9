/*
 * Sends hand-built invocations through route() to a host that has no window, and checks what comes
 * back. Each invocation carries a responder whose callback appends to a shared Answered, so a test
 * can count the answers as well as read them. The host holds the grants and the plugins, and it
 * records delivered events and the exit code instead of acting on them. The last two tests go
 * around the router and check reply_responder and run_to_answer directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/router.hpp"

using namespace tamri::framework;

namespace {

// A list rather than a single slot, so that a second answer to the same invocation shows up as a
// wrong count instead of overwriting the first.
struct Answered {
  std::vector<Answer> answers;
};

// The callback holds its own share of out, so an answer given after the invocation is gone still
// has a place to land.
Invocation make(const std::string& command, Arguments args, const std::shared_ptr<Answered>& out) {
  return Invocation{command, std::move(args), Responder([out](Answer a) { out->answers.push_back(std::move(a)); })};
}

// A plugin of the test: "ok" answers 1, "throws" throws, "keeps" keeps its responder for later.
class TestPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "test"; }
  bool invoke(std::string_view command, Invocation& invocation, PluginHost&) override {
    if (command == "ok") {
      invocation.responder.resolve("1");
      return true;
    }
    // Thrown before any answer is given, so the answer the test sees, with "boom" as its text, has
    // to come from the router.
    if (command == "throws") throw std::runtime_error("boom");
    if (command == "keeps") {
      // The invocation is a temporary of the route() call, so the copy is what lets the test
      // answer after that call has returned.
      kept = invocation.responder;
      return true;
    }
    // False means that the plugin has no such command; the router then answers that the command
    // was not found.
    return false;
  }
  std::optional<Responder> kept;
};

// A host without a window: what the plugins see of the running application.
class TestHost final : public PluginHost {
 public:
  TestHost() {
    context_.config.product_name = "Tamri";
    context_.config.windows.push_back(MainWindowSettings{});
    context_.config.windows.front().label = "main";
    // "plugin:test|denied" is left out on purpose: it is the case the permission list refuses.
    // "plugin:test|unknown" and "plugin:missing|x" are granted, so that they pass the permission
    // list and fail only because no command or no plugin answers to them.
    for (const char* key : {"plugin:test|ok", "plugin:test|throws", "plugin:test|keeps", "plugin:test|unknown",
                            "plugin:missing|x", "plugin:app|name", "plugin:event|listen", "plugin:event|emit",
                            "plugin:event|emit_to", "plugin:process|exit"}) {
      context_.grants[key].push_back(CommandGrant{.local_only = true, .windows = {"main"}, .webviews = {}});
    }
    plugins_.push_back(app_plugin());
    plugins_.push_back(event_plugin());
    plugins_.push_back(process_plugin());
    auto test = std::make_unique<TestPlugin>();
    // The raw pointer is taken before the move empties test. plugins_ owns the plugin, so
    // test_plugin is valid only as long as the host lives.
    test_plugin = test.get();
    plugins_.push_back(std::move(test));
  }

  const AppContext& app_context() const override { return context_; }
  const AppHandle& app_handle() const override { return app_; }
  const std::string& main_window_label() const override { return context_.config.windows.front().label; }
  EventListeners& event_listeners() override { return listeners_; }
  void deliver_event(std::string_view event, std::string_view payload_json) override {
    // The event and its payload are joined by one space, so event "e" with payload {"a":1} is
    // recorded as: e {"a":1}. Copies are needed because both arguments are views.
    delivered.emplace_back(std::string(event) + " " + std::string(payload_json));
  }
  void quit(int code) override { quit_code = code; }
  Plugin* plugin(std::string_view name) const override {
    for (const auto& p : plugins_) {
      if (p->name() == name) return p.get();
    }
    // Null is how the host says that there is no such plugin; "plugin:missing|x" ends here and is
    // answered as not found.
    return nullptr;
  }

  TestPlugin* test_plugin = nullptr;
  std::vector<std::string> delivered;
  std::optional<int> quit_code;

 private:
  AppContext context_;
  AppHandle app_{std::make_shared<AppCore>()};
  EventListeners listeners_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// The program's own commands: "greet" answers, "throws_int" throws something that is no exception.
bool app_handler(Invocation& invocation, const AppHandle&) {
  if (invocation.command == "greet") {
    invocation.responder.resolve("\"hi\"");
    return true;
  }
  // An int does not derive from std::exception and has no message, so the expected answer names
  // only the command: "command throws_int failed".
  if (invocation.command == "throws_int") throw 42;
  return false;
}

// Routes one invocation and returns its answer, which must have arrived by the time route()
// returns; a command that keeps its responder would fail the count here. The empty Answer covers
// that failure, since front() on an empty vector is undefined.
Answer route_one(TestHost& host, const std::string& command, Arguments args) {
  auto out = std::make_shared<Answered>();
  route(make(command, std::move(args), out), host, app_handler);
  EXPECT_EQ(out->answers.size(), 1u) << command;
  return out->answers.empty() ? Answer{} : out->answers.front();
}

}  // namespace

TEST(Router, AnswersEveryInvocationOnceByItsRoute) {
  struct Case {
    std::string command;
    std::optional<std::string> args;  // none: arguments that are not JSON, refused with "bad line"
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plugin:test|ok", "{}", true, "1"},
      {"plugin:test|denied", "{}", false, "Command plugin:test|denied not allowed by ACL"},
      // Arguments that are not JSON are refused before the permission list or the plugin.
      {"plugin:test|denied", std::nullopt, false, "bad line"},
      {"plugin:test|throws", "{}", false, "boom"},
      {"plugin:test|unknown", "{}", false, "Command plugin:test|unknown not found"},
      {"plugin:missing|x", "{}", false, "Command plugin:missing|x not found"},
      {"plugin:app|name", "{}", true, "\"Tamri\""},
      {"greet", "{}", true, "\"hi\""},
      {"nope", "{}", false, "Command nope not found"},
      {"nope", std::nullopt, false, "bad line"},
      {"throws_int", "{}", false, "command throws_int failed"},
  };
  TestHost host;
  for (const auto& c : cases) {
    // A lone "{" is not JSON; refused_with sets the text that the refusal must carry.
    Arguments args = c.args ? Arguments(*c.args) : Arguments(std::string("{")).refused_with("bad line");
    const Answer answer = route_one(host, c.command, std::move(args));
    EXPECT_EQ(answer.ok, c.ok) << c.command;
    EXPECT_EQ(answer.text, c.text) << c.command;
    // A refusal or an error is still a given answer; dropped marks only a reply that was let go
    // without one.
    EXPECT_FALSE(answer.dropped) << c.command;
  }
}

TEST(Router, PluginsWithoutAWindowUseTheirHost) {
  TestHost host;
  const Answer listened = route_one(host, "plugin:event|listen",
                                    Arguments(std::string(R"({"event":"e","handler":7})")));
  ASSERT_TRUE(listened.ok);
  // The id of the first listener of a fresh host, which is why this test makes its own host.
  EXPECT_EQ(listened.text, "1");
  EXPECT_EQ(host.event_listeners().listeners("e").size(), 1u);

  EXPECT_TRUE(route_one(host, "plugin:event|emit", Arguments(std::string(R"({"event":"e","payload":{"a":1}})"))).ok);
  // A target other than the main window gets nothing; the main window's label does.
  EXPECT_TRUE(route_one(host, "plugin:event|emit_to", Arguments(std::string(R"({"event":"e","target":"other"})"))).ok);
  EXPECT_TRUE(route_one(host, "plugin:event|emit_to", Arguments(std::string(R"({"event":"f","target":"main"})"))).ok);
  // Two entries for three emits: the one aimed at "other" was answered as a success but delivered
  // nothing. Event "f" was sent without a payload, which arrives as null.
  EXPECT_EQ(host.delivered, (std::vector<std::string>{R"(e {"a":1})", "f null"}));

  EXPECT_TRUE(route_one(host, "plugin:process|exit", Arguments(std::string(R"({"code":3})"))).ok);
  EXPECT_EQ(host.quit_code, 3);
}

TEST(Router, ARouteThatKeepsItsResponderAnswersLater) {
  TestHost host;
  auto out = std::make_shared<Answered>();
  route(make("plugin:test|keeps", Arguments(std::string("{}")), out), host, app_handler);
  // Returning true without answering is allowed: the router must not fill in an answer of its own.
  EXPECT_TRUE(out->answers.empty());
  ASSERT_TRUE(host.test_plugin->kept);
  host.test_plugin->kept->resolve("2");
  ASSERT_EQ(out->answers.size(), 1u);
  EXPECT_EQ(out->answers.front().text, "2");
}

TEST(Router, AReplyLetGoWithoutAnAnswerAnswersUnanswered) {
  std::vector<Answer> sent;
  {
    // The callback refers to sent, so sent is declared outside the block and outlives the
    // responder, whose end is what triggers the answer.
    Responder responder = reply_responder([&](Answer a) { sent.push_back(std::move(a)); });
    {
      Responder copy = responder;  // one copy gone: the other still may answer
    }
    EXPECT_TRUE(sent.empty());
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].ok);
  EXPECT_TRUE(sent[0].dropped);
  EXPECT_EQ(sent[0].text, UNANSWERED_REPLY);

  sent.clear();
  {
    Responder responder = reply_responder([&](Answer a) { sent.push_back(std::move(a)); });
    // An explicit answer uses up the reply: when the responder goes at the end of the block, no
    // unanswered notice may follow, so the count below stays at one.
    responder.reject("no");
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "no");
  EXPECT_FALSE(sent[0].dropped);
}

TEST(Router, AWholeCommandRunAlwaysAnswers) {
  struct Case {
    std::function<void(const Responder&)> body;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](const Responder& r) { r.resolve("5"); }, true, "5"},
      {[](const Responder&) {}, false, "command c ended without an answer"},
      {[](const Responder&) { throw std::runtime_error("oops"); }, false, "oops"},
      {[](const Responder&) { throw 1; }, false, "command c failed"},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Answered>();
    const Responder responder([out](Answer a) { out->answers.push_back(std::move(a)); });
    // The name "c" goes into the two texts that run_to_answer makes up itself, for a silent body
    // and for a thrown value that is no exception. A std::runtime_error gives its own message
    // instead.
    run_to_answer(responder, "c", [&] { c.body(responder); });
    ASSERT_EQ(out->answers.size(), 1u) << c.text;
    EXPECT_EQ(out->answers.front().ok, c.ok);
    EXPECT_EQ(out->answers.front().text, c.text);
  }
}
