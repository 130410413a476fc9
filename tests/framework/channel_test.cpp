// The message channel apart from the platform: the key, the checks before dispatch, the answer text,
// the page scripts and the event subscriptions.
#include <gtest/gtest.h>

#include <set>

#include "framework/channel.hpp"
#include "framework/event_listeners.hpp"
#include "framework/ipc_key.hpp"

using namespace tamri::framework;

namespace {
constexpr std::string_view ORIGIN = "tamri://localhost";
constexpr std::string_view KEY = "abcdefghij0123456789";
}  // namespace

TEST(IpcKey, Z85MatchesTheReferenceEncoding) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::uint8_t zeros[4] = {};
  EXPECT_EQ(z85_encode(zeros), "00000");
  const std::uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(z85_encode(ones), "%nSc0");
  const std::uint8_t odd[3] = {1, 2, 3};
  EXPECT_EQ(z85_encode(odd), "");
}

TEST(IpcKey, EachLaunchGetsAFreshTwentyCharacterKey) {
  static constexpr std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = generate_ipc_key();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 50u);
  EXPECT_TRUE(keys_equal(KEY, KEY));
  EXPECT_FALSE(keys_equal(KEY, "abcdefghij012345678X"));
  EXPECT_FALSE(keys_equal(KEY, "abcdefghij"));
}

std::string malformed_text() { return "invocation refused: malformed message"; }

TEST(Channel, AcceptsOnlyTheAppOriginWithTheLaunchKey) {
  const std::string good = R"({"cmd":"greet","key":"abcdefghij0123456789","args":{"name":"A"}})";
  auto ok = accept_channel_message(good, KEY, "tamri://localhost/index.html", ORIGIN);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->command, "greet");
  // The arguments stay in the message's text; they are checked as the command takes them.
  EXPECT_EQ(std::get<Arguments>(ok->payload).text(), R"({"name":"A"})");
  EXPECT_EQ(std::get<Arguments>(ok->payload).max_depth(), 127);

  struct Case {
    std::string text;
    std::string page;
    std::string error;
  };
  const std::string origin_refusal = "invocation refused: the page is not the app's own";
  const std::string key_refusal = "invocation refused: invalid message channel key";
  const std::string malformed = "invocation refused: malformed message";
  const std::vector<Case> refused = {
      {good, "https://github.com/login", origin_refusal},
      {good, "tamri://localhost.evil.example/index.html", origin_refusal},
      {good, "tamri://other/index.html", origin_refusal},
      {good, "about:blank", origin_refusal},
      {good, "", origin_refusal},
      {R"({"cmd":"greet","key":"abcdefghij012345678X","args":{}})", "tamri://localhost/", key_refusal},
      {R"({"cmd":"greet","args":{}})", "tamri://localhost/", key_refusal},
      {R"({"cmd":"greet","key":5})", "tamri://localhost/", key_refusal},
      {R"({"key":"abcdefghij0123456789"})", "tamri://localhost/", malformed},
      {R"({"cmd":"x","key":"abcdefghij0123456789","bytes":[1,256]})", "tamri://localhost/", malformed},
      {"not json", "tamri://localhost/", malformed},
      {"[1,2]", "tamri://localhost/", malformed},
      // The checked reading decides whenever the message is not plainly well formed: a repeated member,
      // bytes beside arguments that do not parse, trailing text.
      {R"({"cmd":"greet","key":"abcdefghij0123456789","key":"abcdefghij012345678X"})", "tamri://localhost/",
       key_refusal},
      {R"({"cmd":"x","key":"abcdefghij0123456789","bytes":[1],"args":{)", "tamri://localhost/", malformed},
      {R"({"cmd":"x","key":"abcdefghij0123456789","bytes":[1],"args":[tru]})", "tamri://localhost/", malformed},
      {R"({"cmd":"x","key":"abcdefghij0123456789","args":{}} {})", "tamri://localhost/", malformed},
      {R"({"cmd":"x","key":"abcdefghij0123456789","bytes":[-0]})", "tamri://localhost/", malformed},
      // Text after a value that is not read through (arguments that are a plain value) is still checked.
      {R"({"cmd":"x","key":"abcdefghij0123456789","args":"a":{"c":"d"}}})", "tamri://localhost/", malformed},
      {R"({"cmd":"x","key":"abcdefghij0123456789","args":1:[2]}})", "tamri://localhost/", malformed},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text + " @ " + c.page);
    auto r = accept_channel_message(c.text, KEY, c.page, ORIGIN);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.error);
  }

  auto bytes = accept_channel_message(R"({"cmd":"upload","key":"abcdefghij0123456789","bytes":[0,1,255]})", KEY,
                                      "tamri://localhost", ORIGIN);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::get<Bytes>(bytes->payload), (Bytes{0, 1, 255}));
  auto no_args = accept_channel_message(R"({"cmd":"update_status","key":"abcdefghij0123456789"})", KEY,
                                        "tamri://localhost/app/settings?x#y", ORIGIN);
  ASSERT_TRUE(no_args.has_value());
  EXPECT_EQ(std::get<Arguments>(no_args->payload).text(), "{}");
  // A repeated member: the last one counts, as in the parsed message (whose arguments are then its text).
  auto repeated = accept_channel_message(
      R"({"cmd":"a","args":{"x":1},"cmd":"greet","key":"abcdefghij0123456789","args":{ "name" : "B" }})", KEY,
      "tamri://localhost", ORIGIN);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->command, "greet");
  EXPECT_EQ(std::get<Arguments>(repeated->payload).text(), R"({"name":"B"})");
  // Arguments that do not parse are left for the command's taking to refuse.
  auto unparsed = accept_channel_message(R"({"cmd":"greet","key":"abcdefghij0123456789","args":{"name":tru}})", KEY,
                                         "tamri://localhost", ORIGIN);
  ASSERT_TRUE(unparsed.has_value());
  EXPECT_FALSE(std::get<Arguments>(unparsed->payload).parse().has_value());
  EXPECT_EQ(std::get<Arguments>(unparsed->payload).refusal(), malformed_text());
}

TEST(Channel, RepliesAndScripts) {
  EXPECT_EQ(channel_reply_text(Answer{true, R"({"phase":"upToDate"})"}), R"({"ok":{"phase":"upToDate"}})");
  EXPECT_EQ(channel_reply_text(Answer{false, "Command x not found"}), R"({"err":"Command x not found"})");
  EXPECT_EQ(channel_reply_text(Answer{false, "say \"hi\"\n"}), R"({"err":"say \"hi\"\n"})");

  const std::string script = channel_init_script("ipc", KEY, "main");
  EXPECT_NE(script.find("handlers[\"ipc\"]"), std::string::npos);
  EXPECT_NE(script.find("var key = \"abcdefghij0123456789\";"), std::string::npos);
  EXPECT_NE(script.find("label: \"main\""), std::string::npos);
  // A key that happens to contain a placeholder's text is left as it is.
  const std::string tricky = channel_init_script("ipc", "@LABEL@@HANDLER@abcdef", "main");
  EXPECT_NE(tricky.find("var key = \"@LABEL@@HANDLER@abcdef\";"), std::string::npos);

  const EventDelivery listeners[] = {{1, 7}, {2, 9}};
  const std::string delivery = event_delivery_script("sync-status", R"({"status":"</script>\"x"})", listeners);
  EXPECT_NE(delivery.find(R"(var e="sync-status";)"), std::string::npos);
  // The payload is a quoted string literal parsed in the page, never code.
  EXPECT_NE(delivery.find(R"(var t="{\"status\":\"</script>\\\"x\"}";)"), std::string::npos);
  EXPECT_NE(delivery.find("i.runCallback(7,{event:e,id:1,payload:JSON.parse(t)})"), std::string::npos);
  EXPECT_NE(delivery.find("i.runCallback(9,{event:e,id:2,payload:JSON.parse(t)})"), std::string::npos);
}

TEST(EventListeners, ListenUnlistenAndClear) {
  EventListeners l;
  const auto a = l.listen("update-status", 10);
  const auto b = l.listen("update-status", 11);
  const auto c = l.listen("sync-status", 12);
  EXPECT_NE(a, b);
  ASSERT_EQ(l.listeners("update-status").size(), 2u);
  EXPECT_EQ(l.listeners("update-status")[1].handler, 11);
  l.unlisten("update-status", a);
  l.unlisten("update-status", 999);
  l.unlisten("sync-status", b);  // an id of another event leaves this one alone
  ASSERT_EQ(l.listeners("update-status").size(), 1u);
  EXPECT_EQ(l.listeners("update-status")[0].event_id, b);
  EXPECT_EQ(l.listeners("sync-status")[0].event_id, c);
  EXPECT_TRUE(l.listeners("other").empty());
  l.clear();
  EXPECT_TRUE(l.listeners("sync-status").empty());
  EXPECT_GT(l.listen("sync-status", 1), c);  // ids are never reused
}
