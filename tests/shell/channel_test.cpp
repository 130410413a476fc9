// The message channel in the real window: the page's invocations reach the dispatcher and are answered
// exactly as the dispatcher answers them, task answers and events come from worker threads, and every
// message from elsewhere (a wrong key, another origin) is refused before dispatch.
#include "shell_fixture.hpp"

using namespace tamri::test;
using nlohmann::json;

TEST_F(ShellTest, PageInvokesCommandsAndReceivesEventsFromWorkerThreads) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const out = {};
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    out.greet = await settle(I.invoke("greet", { name: "A" }));
    out.unknown = await settle(I.invoke("nope", {}));
    out.missing = await settle(I.invoke("greet", {}));
    out.bytes = await settle(I.invoke("greet", new Uint8Array([65])));
    out.status = await settle(I.invoke("update_status"));
    let received;
    const got = new Promise((resolve) => { received = resolve; });
    const handler = I.transformCallback(received);
    out.listen = await settle(I.invoke("plugin:event|listen", { event: "probe-event", target: { kind: "Any" }, handler }));
    out.task = await settle(I.invoke("probe_worker_emit", { event: "probe-event", payload: { n: 1 } }));
    out.event = await got;
    out.counted = await settle(I.invoke("probe_count"));
    // A message with another key is refused before anything runs: the count does not move.
    out.wrongKey = await window.webkit.messageHandlers.ipc.postMessage(
      JSON.stringify({ cmd: "probe_count", key: "00000000000000000000", args: {} }));
    out.noKey = await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "probe_count", args: {} }));
    out.counted2 = await settle(I.invoke("probe_count"));
    return out;
  )JS",
                             {{"TAMRI_LOG", "debug"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["greet"], json::parse(R"({"ok":"Hello, A! Welcome to Tamri Desktop."})"));
  EXPECT_EQ(r["unknown"], json::parse(R"({"err":"Command nope not found"})"));
  EXPECT_EQ(
      r["missing"],
      json::parse(R"({"err":"invalid args `name` for command `greet`: command greet missing required key name"})"));
  EXPECT_EQ(
      r["bytes"],
      json::parse(
          R"({"err":"invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload"})"));
  EXPECT_EQ(r["status"], json::parse(R"({"ok":{"phase":"upToDate"}})"));
  ASSERT_TRUE(r["listen"]["ok"].is_number_unsigned()) << r;
  EXPECT_EQ(r["task"], json::parse(R"({"ok":{"answered_from_main_thread":false}})"));
  EXPECT_EQ(r["event"], (json{{"event", "probe-event"},
                              {"id", r["listen"]["ok"]},
                              {"payload", {{"n", 1}, {"from_main_thread", false}}}}));
  EXPECT_EQ(r["counted"], json::parse(R"({"ok":1})"));
  EXPECT_EQ(r["wrongKey"], R"({"err":"invocation refused: invalid message channel key"})");
  EXPECT_EQ(r["noKey"], R"({"err":"invocation refused: invalid message channel key"})");
  EXPECT_EQ(r["counted2"], json::parse(R"({"ok":2})"));
  // Only the program's own commands are logged as invocations; refused messages never reach it. (The
  // terminal shows these Debug records because TAMRI_LOG asks for them.)
  EXPECT_NE(run.out.find("[DEBUG][tamri_desktop_lib] ipc: greet\n"), std::string::npos);
  EXPECT_NE(run.out.find("[WARN][tamri::ipc] ipc: invocation refused: invalid message channel key\n"),
            std::string::npos);
  // The launch's first accepted message, whatever it is, is logged once (start-up is measured to it).
  const std::string first_line = "[DEBUG][tamri::ipc] ipc: first command ";
  const auto first = run.out.find(first_line);
  EXPECT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ipc: first command ", first + first_line.size()), std::string::npos) << run.out;
}

// The engine builds a JavaScript machine for each context it hands messages in, lets go of the context
// a few seconds after its last use and tears the machine down once nobody holds it; the window keeps
// the one it was handed in use, so a page talking to it one message after another, and again after
// sitting idle for longer than the engine waits (the 12 s pause is the user's idle spell, not a wait
// for something to happen), is served by one context.
TEST_F(ShellTest, MessagesOneAfterAnotherShareOneEngineContext) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    for (let i = 0; i < 40; i++) {
      await I.invoke("probe_count");
      await new Promise((resolve) => setTimeout(resolve, i % 4));
    }
    await new Promise((resolve) => setTimeout(resolve, 12000));
    return await I.invoke("probe_count");
  )JS",
                             {{"TAMRI_LOG", "debug"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.result(), 41);
  std::size_t contexts = 0;
  for (auto at = run.out.find("ipc: new script context"); at != std::string::npos;
       at = run.out.find("ipc: new script context", at + 1)) {
    ++contexts;
  }
  EXPECT_EQ(contexts, 1u) << run.out;
  EXPECT_EQ(run.out.find("the engine replaced its script context"), std::string::npos) << run.out;
}

TEST_F(ShellTest, PagesOfOtherOriginsAndSubframesGetNoChannel) {
  const auto run = run_probe(R"JS(
    const frame = document.createElement("iframe");
    frame.src = "/version.json";
    const loaded = new Promise((resolve) => frame.addEventListener("load", resolve));
    document.body.appendChild(frame);
    await loaded;
    const out = { topHasBridge: typeof window.__TAMRI_INTERNALS__, frameHasBridge: typeof frame.contentWindow.__TAMRI_INTERNALS__ };
    setTimeout(() => { location.href = "probe-remote://elsewhere/page.html"; }, 0);
    return out;
    //-- next load --
    const out = { location: location.href, hasBridge: typeof window.__TAMRI_INTERNALS__ };
    // Even with the launch's own key, a page of another origin is refused.
    out.withKey = await window.webkit.messageHandlers.ipc.postMessage(
      JSON.stringify({ cmd: "probe_count", key: "@KEY@", args: {} }));
    setTimeout(() => { location.href = "tamri://localhost/index.html"; }, 0);
    return out;
    //-- next load --
    return await window.__TAMRI_INTERNALS__.invoke("probe_count");
  )JS",
                             // The window shows another origin only as an in-window sign-in page: that page
                             // plays one here.
                             {{"PROBE_SIGN_IN_ENDPOINT", "probe-remote://elsewhere/page.html"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_EQ(run.result(0), json::parse(R"({"topHasBridge":"object","frameHasBridge":"undefined"})"));
  EXPECT_EQ(run.result(1)["location"], "probe-remote://elsewhere/page.html");
  EXPECT_EQ(run.result(1)["hasBridge"], "undefined");
  EXPECT_EQ(run.result(1)["withKey"], R"({"err":"invocation refused: the page is not the app's own"})");
  EXPECT_EQ(run.result(2), 1);  // the remote page's message was never dispatched
}

TEST_F(ShellTest, PluginCommandsPassThePermissionListAndOwnCommandsDoNot) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    const out = {};
    out.log = await settle(I.invoke("plugin:log|log", { level: 3, message: "x" }));
    out.setTitle = await settle(I.invoke("plugin:window|set_title", { label: "main", value: "x" }));
    out.openPath = await settle(I.invoke("plugin:opener|open_path", { path: "/" }));
    out.maximized = await settle(I.invoke("plugin:window|is_maximized", { label: "main" }));
    out.otherWindow = await settle(I.invoke("plugin:window|is_maximized", { label: "second" }));
    out.version = await settle(I.invoke("plugin:app|version"));
    out.identifier = await settle(I.invoke("plugin:app|identifier"));
    out.notProvided = await settle(I.invoke("plugin:app|bundle_type"));
    out.fileUrl = await settle(I.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    out.ownCommand = await settle(I.invoke("greet", { name: "B" }));
    // Events emitted by the page reach every listener; unlisten stops one.
    const seen = [];
    const a = I.transformCallback((e) => seen.push(["a", e.payload]));
    const b = I.transformCallback((e) => seen.push(["b", e.payload]));
    const idA = await I.invoke("plugin:event|listen", { event: "sync-replay-request", target: { kind: "Any" }, handler: a });
    await I.invoke("plugin:event|listen", { event: "sync-replay-request", target: { kind: "Any" }, handler: b });
    await I.invoke("plugin:event|emit", { event: "sync-replay-request", payload: 0 });
    await I.invoke("plugin:event|unlisten", { event: "sync-replay-request", eventId: idA });
    await I.invoke("plugin:event|emit", { event: "sync-replay-request", payload: 1 });
    await I.invoke("plugin:event|emit", { event: "other-event", payload: 2 });
    await new Promise((r) => setTimeout(r, 200));
    out.seen = seen;
    return out;
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["log"], json::parse(R"({"err":"Command plugin:log|log not allowed by ACL"})"));
  EXPECT_EQ(r["setTitle"], json::parse(R"({"err":"Command plugin:window|set_title not allowed by ACL"})"));
  EXPECT_EQ(r["openPath"], json::parse(R"({"err":"Command plugin:opener|open_path not allowed by ACL"})"));
  EXPECT_EQ(r["maximized"], json::parse(R"({"ok":false})"));
  EXPECT_EQ(r["otherWindow"], json::parse(R"({"err":"window not found"})"));
  EXPECT_EQ(r["version"], json::parse(R"({"ok":"0.2.55"})"));
  EXPECT_EQ(r["identifier"], json::parse(R"({"ok":"app.tamri.desktop"})"));
  EXPECT_EQ(r["notProvided"], json::parse(R"({"err":"Command plugin:app|bundle_type not found"})"));
  EXPECT_EQ(r["fileUrl"], json::parse(R"({"err":"Not allowed to open url file:///etc/passwd"})"));
  EXPECT_EQ(r["ownCommand"], json::parse(R"({"ok":"Hello, B! Welcome to Tamri Desktop."})"));
  EXPECT_EQ(r["seen"], json::parse(R"([["a",0],["b",0],["b",1]])"));
}

// The toolkit's own messages reach the log facility under the windowing layer, capped at Info.
TEST_F(ShellTest, ToolkitMessagesGoToTheLogCappedAtInfo) {
  const auto run = run_probe(R"JS(
    return await window.__TAMRI_INTERNALS__.invoke("probe_glib_log");
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("][WARN][windowing::Gtk] probe warning 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("][INFO][windowing::Gtk] probe message 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("probe debug 3"), std::string::npos);
  EXPECT_EQ(run.err.find("probe warning 1"), std::string::npos);
}
