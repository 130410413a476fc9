/*
 * Takes typed command parameters from a payload and checks both the values and what the sender is
 * told. A payload is wrapped in an invocation whose responder writes into a shared record, a call
 * takes parameters from it, and the tests read back the values or the refusal text. The reply
 * count is checked along with the text, because a failed take answers the invocation itself while
 * a successful one must leave it open for the command. The later tests reuse that record for the
 * responder and for delivery by name, then turn to background work, data directories and launching
 * a child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "framework/call.hpp"
#include "framework/router.hpp"

using namespace tamri::framework;

namespace {

// Shared by the test and the responder's callback, so it stays readable after the call is gone.
// The count shows a second reply that the text alone would hide.
struct Answered {
  std::optional<Answer> answer;
  int count = 0;
};

// The caller keeps its own pointer to the record, since the invocation is moved into the call and
// can no longer be asked for its result.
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

// Each call builds a separate core, so state managed in one test is not seen in another. The
// identifier becomes the last directory of the data path in the AppPaths test.
AppHandle make_app() {
  auto core = std::make_shared<AppCore>();
  core->identifier = "test.app";
  return AppHandle(core);
}

// Takes (i64 n, string s, opt_string o, opt_f64 x, bool b, value v) the way a command would.
std::string take_all(Payload payload) {
  auto out = std::make_shared<Answered>();
  Call c(make("cmd", std::move(payload), out), make_app());
  // The keys are template arguments, and their order is both the order of the tuple unpacked below
  // and the order in which failures are found. Reordering them changes which message a row with
  // two bad arguments gets.
  auto args = c.take<I64<"n">, Str<"s">, OptStr<"o">, OptF64<"x">, Bool<"b">, Any<"v">>();
  // By now the refusal has gone out through the responder, so its text is read from the record and
  // not from the result.
  if (!args) {
    EXPECT_EQ(out->count, 1);
    return "err: " + out->answer->text;
  }
  // A successful take must not reply, or the command's own answer would come second and be
  // dropped.
  EXPECT_EQ(out->count, 0);
  const auto& [n, s, o, x, b, v] = *args;
  // An absent optional and a null one both print as none. The number goes through format_double,
  // so an x given as the integer 2 shows as 2.0, and an empty s leaves two spaces in a row, as in
  // "ok: -5  p 2.0".
  return "ok: " + std::to_string(n) + " " + s + " " + o.value_or("none") + " " +
         (x.has_value() ? tamri::json::format_double(*x) : "none") + " " + (b ? "true" : "false") + " " +
         tamri::json::to_text(v);
}

}  // namespace

TEST(Call, TakesArgumentsWithTheFrameworkMessages) {
  // Each row pairs the arguments' text with the whole expected result. The integer rows separate
  // kind from range: 5.0 is an invalid type although it is a whole number, while
  // 9223372036854775808, one above the largest i64, is an invalid value.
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
      {R"({"n":1,"s":"a","o":7})",
       "err: invalid args `o` for command `cmd`: invalid type: integer `7`, expected a string"},
      {R"({"n":1,"s":"a","x":"1"})",
       "err: invalid args `x` for command `cmd`: invalid type: string \"1\", expected f64"},
      {R"({"n":1,"s":"a","b":null})",
       "err: invalid args `b` for command `cmd`: invalid type: null, expected a boolean"},
      {R"({"n":1,"s":"a","b":true})", "err: invalid args `v` for command `cmd`: command cmd missing required key v"},
      {R"([5,"a"])", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
      {R"(null)", "err: invalid args `n` for command `cmd`: command cmd missing required key n"},
      // What reading in place leaves to the parsed value gives the parsed value's answer: a repeated key
      // (the last one counts), "-0" (the integer 0), integers beyond 64 bits, whitespace, escapes.
      {R"({"n":1,"n":2,"s":"a","b":true,"v":null})", "ok: 2 a none none true null"},
      {R"({"n":"x","n":2,"s":"a","b":true,"v":null})", "ok: 2 a none none true null"},
      {R"({"n":-0,"s":"a","x":-0,"b":true,"v":[-0,-0.0,1E2]})", "ok: 0 a none 0.0 true [0,-0.0,100.0]"},
      {R"({"n":1,"s":"a","b":true,"v":123456789012345678901234567890,"w":18446744073709551616})",
       "ok: 1 a none none true 1.2345678901234568e29"},
      // Numbers the parser reads wrongly or not at all: many digits, beyond 64 bits, out of range.
      {R"({"n":1,"s":"a","x":1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.5,"b":true,"v":null})",
       "ok: 1 a none 1e108 true null"},
      {R"({"n":1,"s":"a","x":18446744073709551616,"b":true,"v":null})", "ok: 1 a none 1.8446744073709552e19 true null"},
      {R"({"n":1,"s":"a","x":1e-400,"b":true,"v":null})", "ok: 1 a none 0.0 true null"},
      {" {\"n\" : 1 ,\n \"s\":\"\\u00e9\\n\", \"b\":true, \"v\":{\"b\":1, \"a\":2}} ",
       "ok: 1 \u00e9\n none none true {\"a\":2,\"b\":1}"},
      {R"({"n":1,"s":"a","b":true,"v":{"k":[{"deep":"\ud83d\ude00"}]}})",
       "ok: 1 a none none true {\"k\":[{\"deep\":\"\U0001F600\"}]}"},
      // Arguments that are not JSON refuse the invocation before any parameter is looked at.
      {R"({"n":1,"s":"a","b":true,"v":null)", "err: invocation refused: malformed message"},
      {R"({"n":1,"s":"a","b":true,"v":null,"w":[tru]})", "err: invocation refused: malformed message"},
      {R"({"s":7,"w":"\ud800"})", "err: invocation refused: malformed message"},
      {R"({"n":1} x)", "err: invocation refused: malformed message"},
      {R"({"n":1e400})", "err: invocation refused: malformed message"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(take_all(Arguments(std::string(args))), expected) << args;
}

TEST(Call, NestingIsLimitedAsInTheWholeMessage) {
  // The object around the brackets is a level too, so nested(126) is 127 levels deep and
  // nested(127) is 128.
  const auto nested = [](int levels) {
    return R"({"n":1,"s":"a","b":true,"v":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // Inside a message the arguments object is one level down: 127 levels of its own are the most.
  EXPECT_EQ(take_all(Arguments(nested(126)).nested(1)).substr(0, 3), "ok:");
  // One bracket more than the line above tips it over: 127 brackets, the object and the enclosing
  // message make 129 levels, where 128 still pass.
  EXPECT_EQ(take_all(Arguments(nested(127)).nested(1)), "err: invocation refused: malformed message");
  // The same text passes when it is not inside a message, as it is then 128 levels deep. Just the
  // prefix is compared because a success echoes all the brackets.
  EXPECT_EQ(take_all(Arguments(nested(127))).substr(0, 3), "ok:");
  // The given text replaces the default refusal entirely, with no prefix added.
  EXPECT_EQ(take_all(Arguments(nested(127)).nested(1).refused_with("invalid line")), "err: invalid line");
}

// An array has no keys, so an optional parameter is simply absent. A required one fails on the
// same kind of input, as the [5,"a"] row above shows.
TEST(Call, NonObjectArgumentsLeaveOptionalsAbsent) {
  auto out = std::make_shared<Answered>();
  Call c(make("cmd", Arguments(std::string("[1]")), out), make_app());
  auto o = c.take<OptStr<"o">>();
  ASSERT_TRUE(o);
  EXPECT_FALSE(std::get<0>(*o).has_value());
  EXPECT_EQ(out->count, 0);
}

// Unlike an array, a bytes payload is refused even for an optional parameter instead of counting
// as absent.
TEST(Call, BytesPayloadRefusesEveryArgument) {
  for (int optional = 0; optional < 2; ++optional) {
    auto out = std::make_shared<Answered>();
    Call c(make("upload", Bytes{1, 2, 3}, out), make_app());
    // The parameter kind is a template argument and cannot come from the loop variable, so both
    // forms are written out and the loop picks one.
    const bool taken = optional ? c.take<OptStr<"name">>().has_value() : c.take<Str<"name">>().has_value();
    EXPECT_FALSE(taken);
    // Stops the test here if nothing was answered, because the next check dereferences the answer.
    ASSERT_TRUE(out->answer);
    EXPECT_EQ(out->answer->text,
              "invalid args `name` for command `upload`: command upload expected a value for key name but the IPC "
              "call used a bytes payload");
  }
}

TEST(Call, MissingStateIsReportedByKeyAndCommand) {
  struct NotRegistered {};
  auto out = std::make_shared<Answered>();
  // Parameters are taken in declared order: the state comes before the missing argument.
  Call c(make("get_cached_page", Arguments(), out), make_app());
  // The extra parentheses keep the macro from splitting the template's commas into separate
  // arguments.
  EXPECT_FALSE((c.take<State<NotRegistered, "db">, Str<"page_id">>()));
  EXPECT_EQ(out->answer->text,
            "state not managed for field `db` on command `get_cached_page`. You must call `.manage()` before using "
            "this command");
  // The handle is kept in a variable because another make_app() would give a core without the
  // managed value.
  auto app = make_app();
  app.state().manage(std::make_shared<int>(42));
  // A second value of the same type is turned down and the first stays, so the take below sees 42
  // and not 7.
  EXPECT_FALSE(app.state().manage(std::make_shared<int>(7)));
  Call d(make("x", Arguments(std::string(R"({"k":"v"})")), out), app);
  // The value was managed without a name, so it is found by its type. The "n" here serves to name
  // the field in an error message.
  auto taken = d.take<State<int, "n">, Str<"k">>();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*std::get<0>(*taken), 42);
  EXPECT_EQ(std::get<1>(*taken), "v");
}

TEST(Responder, AnswersExactlyOnce) {
  auto out = std::make_shared<Answered>();
  auto inv = make("cmd", Arguments(), out);
  // Copies share one answered state: the reject through the copy is dropped because the original
  // has already resolved.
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
  // A handler returning false means it does not know the command, and deliver then sends the
  // rejection. The trailing space of the name is kept, which gives two spaces before "not found".
  deliver(make_app(), make("Greet ", Arguments(), out), [](Invocation&, const AppHandle&) { return false; });
  EXPECT_EQ(out->answer->text, "Command Greet  not found");
  EXPECT_FALSE(out->answer->ok);
  // Arguments that are not JSON refuse the message before its name is looked at.
  auto refused = std::make_shared<Answered>();
  deliver(make_app(), make("Greet ", Arguments(std::string("{")).refused_with("bad line"), refused),
          [](Invocation&, const AppHandle&) { return false; });
  EXPECT_EQ(refused->answer->text, "bad line");
}

TEST(Runtime, RunsSpawnedWorkOnOtherThreads) {
  Runtime rt;
  // Atomic because the tasks may add to it at the same time from several threads.
  std::atomic<int> done{0};
  const auto caller = std::this_thread::get_id();
  // Starts true and is only ever cleared, so a single task run on the calling thread is enough to
  // fail the test.
  std::atomic<bool> other_thread{true};
  for (int i = 0; i < 16; ++i) {
    rt.spawn([&] {
      if (std::this_thread::get_id() == caller) other_thread = false;
      ++done;
    });
  }
  // An exception leaving a plain thread function would end the process. Here it has to stay inside
  // the runtime and must not keep join from returning.
  rt.spawn([] { throw std::runtime_error("contained"); });
  // The tasks hold references to the locals above, so both values are read only after join has
  // waited for the work.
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
  // A relative value is ignored, not resolved against the working directory, and the path falls
  // back to .local/share under HOME.
  EXPECT_EQ(app.app_data_dir()->string(), "/home/someone/.local/share/test.app");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // With neither variable set there is no base directory, which comes back as an error and not as
  // a relative path.
  EXPECT_EQ(app.app_data_dir().error().message, "unknown path");
}

TEST(LauncherOpener, ReportsTheLaunchersOutcome) {
  // The list is the start of the launcher's command line and the address is added at its end. The
  // true program ignores it and exits with 0.
  EXPECT_TRUE(LauncherOpener({"true"}).open_url("https://example.test/"));
  auto failed = LauncherOpener({"false"}).open_url("https://example.test/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Launcher \"false\" failed with exit status 1");
  // A launcher that cannot be started reports the system's error, unlike one that ran and exited
  // with a failure status.
  auto missing = LauncherOpener({"/nonexistent/launcher"}).open_url("https://example.test/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // The URL is one argument, never read by a shell.
  const auto marker = std::filesystem::temp_directory_path() / "tamri-opener-marker";
  // A file left by an earlier run could otherwise be read as this run's output.
  std::filesystem::remove(marker);
  // After -c and its script, sh puts the next argument into $0. The appended address lands there,
  // and the quoted printf writes it out unchanged.
  EXPECT_TRUE(LauncherOpener({"sh", "-c", "printf '%s' \"$0\" > " + marker.string()})
                  .open_url("https://x.test/?a=1;touch /tmp/tamri-pwned&b=$(id)"));
  std::ifstream in(marker);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "https://x.test/?a=1;touch /tmp/tamri-pwned&b=$(id)");
  // This file would exist if the part of the address after the semicolon had run as a command.
  EXPECT_FALSE(std::filesystem::exists("/tmp/tamri-pwned"));
  std::filesystem::remove(marker);
}
