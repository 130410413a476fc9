#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "framework/call.hpp"
#include "framework/invoke.hpp"

using namespace tamri::framework;

namespace {

struct Answered {
  std::optional<Answer> answer;
  int count = 0;
};

Invocation make(const std::string& command, Payload payload, std::shared_ptr<Answered> out) {
  Invocation inv;
  inv.command = command;
  inv.payload = std::move(payload);
  inv.responder = Responder([out](Answer a) {
    out->answer = std::move(a);
    ++out->count;
  });
  return inv;
}

AppHandle make_app() {
  auto core = std::make_shared<AppCore>();
  core->identifier = "test.app";
  return AppHandle(core);
}

// Takes (i64 n, string s, opt_string o, opt_f64 x, bool b, value v) the way a command would.
std::string take_all(Payload payload) {
  auto out = std::make_shared<Answered>();
  Call c(make("cmd", std::move(payload), out), make_app());
  auto n = c.i64("n");
  if (!n) return "err: " + out->answer->text;
  auto s = c.string("s");
  if (!s) return "err: " + out->answer->text;
  auto o = c.opt_string("o");
  if (!o) return "err: " + out->answer->text;
  auto x = c.opt_f64("x");
  if (!x) return "err: " + out->answer->text;
  auto b = c.boolean("b");
  if (!b) return "err: " + out->answer->text;
  auto v = c.value("v");
  if (!v) return "err: " + out->answer->text;
  EXPECT_EQ(out->count, 0);
  return "ok: " + std::to_string(*n) + " " + *s + " " + o->value_or("none") + " " +
         (x->has_value() ? tamri::json::format_double(**x) : "none") + " " + (*b ? "true" : "false") + " " +
         tamri::json::to_text(*v);
}

}  // namespace

TEST(Call, TakesArgumentsWithTheFrameworkMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"n":5,"s":"a","b":true,"v":null})", "ok: 5 a none none true null"},
      {R"({"n":5,"s":"a","o":null,"x":null,"b":false,"v":[1],"unknown":1})", "ok: 5 a none none false [1]"},
      {R"({"n":-5,"s":"","o":"p","x":2,"b":true,"v":{"k":1.0}})", "ok: -5  p 2.0 true {\"k\":1.0}"},
      {R"({"s":"a"})", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
      {R"({"n":5.0})", "err: invalid args `n` for command `cmd`: invalid type: floating point `5.0`, expected i64"},
      {R"({"n":"5"})", "err: invalid args `n` for command `cmd`: invalid type: string \"5\", expected i64"},
      {R"({"n":9223372036854775808})",
       "err: invalid args `n` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"n":null})", "err: invalid args `n` for command `cmd`: invalid type: null, expected i64"},
      // Only the first failing parameter is reported.
      {R"({"s":7})", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
      {R"({"n":1,"s":null})", "err: invalid args `s` for command `cmd`: invalid type: null, expected a string"},
      {R"({"n":1,"s":"a","o":7})", "err: invalid args `o` for command `cmd`: invalid type: integer `7`, expected a string"},
      {R"({"n":1,"s":"a","x":"1"})", "err: invalid args `x` for command `cmd`: invalid type: string \"1\", expected f64"},
      {R"({"n":1,"s":"a","b":null})", "err: invalid args `b` for command `cmd`: invalid type: null, expected a boolean"},
      {R"({"n":1,"s":"a","b":true})", "err: invalid args `v` for command `cmd`: command cmd missing required key v"},
      {R"([5,"a"])", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
      {R"(null)", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(take_all(Value::parse(args)), expected) << args;
}

TEST(Call, NonObjectArgumentsLeaveOptionalsAbsent) {
  auto out = std::make_shared<Answered>();
  Call c(make("cmd", Value::parse("[1]"), out), make_app());
  auto o = c.opt_string("o");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->has_value());
  EXPECT_EQ(out->count, 0);
}

TEST(Call, BytesPayloadRefusesEveryArgument) {
  for (int optional = 0; optional < 2; ++optional) {
    auto out = std::make_shared<Answered>();
    Call c(make("upload", Bytes{1, 2, 3}, out), make_app());
    const bool taken = optional ? c.opt_string("name").has_value() : c.string("name").has_value();
    EXPECT_FALSE(taken);
    ASSERT_TRUE(out->answer);
    EXPECT_EQ(out->answer->text,
              "invalid args `name` for command `upload`: command upload expected a value for key name but the IPC "
              "call used a bytes payload");
  }
}

TEST(Call, MissingStateIsReportedByKeyAndCommand) {
  struct NotRegistered {};
  auto out = std::make_shared<Answered>();
  Call c(make("get_cached_page", Value::object(), out), make_app());
  EXPECT_EQ(c.state<NotRegistered>("db"), nullptr);
  EXPECT_EQ(out->answer->text,
            "state not managed for field `db` on command `get_cached_page`. You must call `.manage()` before using "
            "this command");
  auto app = make_app();
  app.state().manage(std::make_shared<int>(42));
  EXPECT_FALSE(app.state().manage(std::make_shared<int>(7)));
  Call d(make("x", Value::object(), out), app);
  EXPECT_EQ(*d.state<int>("n"), 42);
}

TEST(Responder, AnswersExactlyOnce) {
  auto out = std::make_shared<Answered>();
  auto inv = make("cmd", Value::object(), out);
  Responder copy = inv.responder;
  inv.responder.resolve("1");
  copy.reject("late");
  inv.responder.resolve("2");
  EXPECT_EQ(out->count, 1);
  EXPECT_TRUE(out->answer->ok);
  EXPECT_EQ(out->answer->text, "1");
  EXPECT_TRUE(copy.answered());
}

TEST(Deliver, UnknownNamesAreRejectedByName) {
  auto out = std::make_shared<Answered>();
  deliver(make_app(), make("Greet ", Value::object(), out), [](Invocation&, const AppHandle&) { return false; });
  EXPECT_EQ(out->answer->text, "Command Greet  not found");
  EXPECT_FALSE(out->answer->ok);
}

TEST(Runtime, RunsSpawnedWorkOnOtherThreads) {
  Runtime rt;
  std::atomic<int> done{0};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> other_thread{true};
  for (int i = 0; i < 16; ++i) {
    rt.spawn([&] {
      if (std::this_thread::get_id() == caller) other_thread = false;
      ++done;
    });
  }
  rt.spawn([] { throw std::runtime_error("contained"); });
  rt.join();
  EXPECT_EQ(done.load(), 16);
  EXPECT_TRUE(other_thread.load());
}

TEST(AppPaths, XdgDataHomeMustBeAbsolute) {
  auto app = make_app();
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(app.app_data_dir()->string(), "/tmp/xdg-test/test.app");
  EXPECT_EQ(app.app_log_dir()->string(), "/tmp/xdg-test/test.app/logs");
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(app.app_data_dir()->string(), "/home/someone/.local/share/test.app");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(app.app_data_dir().error().message, "unknown path");
}

TEST(LauncherOpener, ReportsTheLaunchersOutcome) {
  EXPECT_TRUE(LauncherOpener({"true"}).open_url("https://example.test/"));
  auto failed = LauncherOpener({"false"}).open_url("https://example.test/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Launcher \"false\" failed with exit status 1");
  auto missing = LauncherOpener({"/nonexistent/launcher"}).open_url("https://example.test/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // The URL is one argument, never read by a shell.
  const auto marker = std::filesystem::temp_directory_path() / "tamri-opener-marker";
  std::filesystem::remove(marker);
  EXPECT_TRUE(LauncherOpener({"sh", "-c", "printf '%s' \"$0\" > " + marker.string()})
                  .open_url("https://x.test/?a=1;touch /tmp/tamri-pwned&b=$(id)"));
  std::ifstream in(marker);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "https://x.test/?a=1;touch /tmp/tamri-pwned&b=$(id)");
  EXPECT_FALSE(std::filesystem::exists("/tmp/tamri-pwned"));
  std::filesystem::remove(marker);
}
