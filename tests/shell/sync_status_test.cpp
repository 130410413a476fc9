// The sync engine's status in the real window: the engine probes a real server on 127.0.0.1 and the
// page, listening as the front end does, receives "sync-status" exactly as the engine writes it (keys
// status, pending, failed, conflicts in this order) and "sync-replay-request" with the bare count.
#include <regex>

#include "shell_fixture.hpp"
#include "support/http_server.hpp"

using namespace tamri::test;
using nlohmann::json;

TEST_F(ShellTest, SyncStatusReachesThePageFromTheRunningEngine) {
  // The server is up at its base URL and answers 503 below "/down".
  LocalHttpServer server([](const HttpRequestSeen& request) {
    if (request.target == "/health") return HttpReply::with(204, "No Content");
    return HttpReply::with(503, "Service Unavailable");
  });
  const auto run = run_probe(fill(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    // Every event in arrival order, each payload as the page received it.
    const seen = [];
    const listen = (event) => I.invoke("plugin:event|listen", {
      event, target: { kind: "Any" }, handler: I.transformCallback((e) => seen.push([e.event, JSON.stringify(e.payload)])) });
    await listen("sync-status");
    await listen("sync-replay-request");
    const until = async (ready) => {
      const end = Date.now() + 8000;
      while (!ready() && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      return ready();
    };
    const statusSeen = (text, from = 0) => seen.slice(from).some(([e, p]) => e === "sync-status" && p === text);
    const out = {};
    // The engine probes the server named here from its next cycle on.
    await I.invoke("set_server_url", { server_url: "@BASE@" });
    out.empty = await until(() => statusSeen('{"status":"synced","pending":0,"failed":0,"conflicts":0}'));
    // Four uploads queued, one of them failed for good: three pending and one failed.
    for (const id of ["t1", "t2", "t3", "t4"]) {
      await I.invoke("enqueue_sync_entry", { operation: "uploadFile", entity_type: "file", entity_id: id,
        payload: JSON.stringify({ workspace_id: "w1", temp_id: id, filename: id + ".png", content_type: "image/png" }) });
    }
    const [last] = await I.invoke("get_sync_queue_entries").then((entries) => entries.slice(-1));
    await I.invoke("mark_sync_entry_failed", { entry_id: last.id, error: "HTTP 413", kind: "permanent" });
    const marked = seen.length;
    out.error = await until(() => statusSeen('{"status":"error","pending":3,"failed":1,"conflicts":0}', marked));
    await until(() => seen.slice(marked).some(([e]) => e === "sync-replay-request"));
    // Another base URL where the server answers 503: the engine turns offline from the next cycle.
    await I.invoke("set_server_url", { server_url: "@BASE@/down//" });
    const moved = seen.length;
    const offline = '{"status":"offline","pending":3,"failed":1,"conflicts":0}';
    out.offline = await until(() => seen.slice(moved).filter(([e, p]) => e === "sync-status" && p === offline).length >= 2);
    out.seen = seen;
    out.marked = marked;
    out.moved = moved;
    return out;
  )JS",
                                  {{"@BASE@", server.base_url()}}),
                             {{"VITE_API_URL", server.base_url()}, {"PROBE_SYNC_INTERVAL_MS", "150"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  ASSERT_TRUE(r["empty"].get<bool>()) << r;
  ASSERT_TRUE(r["error"].get<bool>()) << r;
  ASSERT_TRUE(r["offline"].get<bool>()) << r;

  const auto seen = r["seen"].get<std::vector<std::pair<std::string, std::string>>>();
  const auto marked = r["marked"].get<std::size_t>();
  const auto moved = r["moved"].get<std::size_t>();
  const std::regex status_shape(
      R"re(\{"status":"(offline|error|syncing|synced)","pending":\d+,"failed":\d+,"conflicts":\d+\})re");
  std::size_t first_offline = seen.size();
  std::size_t first_error = seen.size();
  std::string last_status;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& [event, payload] = seen[i];
    if (event == "sync-status") {
      // Every status has the four keys in this order, whatever the counts.
      EXPECT_TRUE(std::regex_match(payload, status_shape)) << payload;
      last_status = payload;
      if (i >= marked && first_error == seen.size() &&
          payload == R"({"status":"error","pending":3,"failed":1,"conflicts":0})") {
        first_error = i;
      }
      if (i >= moved && first_offline == seen.size() && payload.find("\"offline\"") != std::string::npos) {
        first_offline = i;
      }
    } else {
      EXPECT_EQ(event, "sync-replay-request");
      // A replay is asked for after an online status with entries pending, with the bare count. (The
      // page's own replay pass may report and so publish a status too, from the same counts.)
      ASSERT_FALSE(last_status.empty());
      const json status = json::parse(last_status);
      EXPECT_NE(status["status"], "offline") << i;
      EXPECT_GT(status["pending"], 0) << i;
      EXPECT_EQ(payload, std::to_string(status["pending"].get<long long>())) << i;
      EXPECT_LT(i, first_offline) << "a replay was asked for while offline";
    }
  }
  // With three pending and one failed, the error status comes with a request to replay three.
  ASSERT_LT(first_error, moved);
  bool replay_of_three = false;
  for (std::size_t i = first_error; i < moved; ++i) {
    replay_of_three |= seen[i] == std::pair<std::string, std::string>{"sync-replay-request", "3"};
  }
  EXPECT_TRUE(replay_of_three);
  // Once offline, nothing asks for a replay (checked above) and the engine keeps saying so.
  ASSERT_LT(first_offline, seen.size());
  EXPECT_EQ(seen.back(), (std::pair<std::string, std::string>{
                             "sync-status", R"({"status":"offline","pending":3,"failed":1,"conflicts":0})"}));

  // The engine probed both bases for real; the refused probe is logged with its status.
  bool probed_up = false;
  bool probed_down = false;
  for (const auto& request : server.requests()) {
    probed_up |= request.method == "GET" && request.target == "/health";
    probed_down |= request.method == "GET" && request.target == "/down/health";
  }
  EXPECT_TRUE(probed_up);
  EXPECT_TRUE(probed_down);
  EXPECT_NE(run.out.find("[WARN][tamri_desktop_lib::sync_engine] sync: health check " + server.base_url() +
                         "/down/health -> HTTP 503 Service Unavailable\n"),
            std::string::npos)
      << run.out;
}
