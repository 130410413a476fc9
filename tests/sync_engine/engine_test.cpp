// The sync engine against a local HTTP server: each cycle's events with their exact payload bytes,
// compaction only while online and outside a replay pass, the server URL read anew every cycle, the
// loop's timing, and the thread started by the real setup through the harness.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/log.hpp"
#include "db/db_test_support.hpp"
#include "support/http_server.hpp"
#include "sync_engine/engine.hpp"
#include "sync_engine/replay_pass.hpp"
#include "support/in_process_app.hpp"

using namespace tamri;
using namespace std::chrono_literals;
using test::Event;
using test::Events;
using test::HttpReply;
using test::LocalHttpServer;

namespace {

class Engine : public ::testing::Test {
 protected:
  Engine() : server_([this](const test::HttpRequestSeen& r) { return reply_(r); }) {
    app_.server_url().set(server_.base_url());
    client_ = std::make_unique<sync_engine::HealthProbe>(*sync_engine::HealthProbe::build(2s));
  }

  void queue(const std::string& values) {
    auto conn = app_.conn();
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO sync_queue (operation, entity_type, entity_id, payload, status) VALUES " + values + ";"));
  }
  Events cycle(const std::string& fallback = "http://fallback.invalid") {
    sync_engine::run_sync_cycle(app_.app(), *client_, fallback);
    return app_.emitter().take();
  }
  std::int64_t queued() {
    auto conn = app_.conn();
    return db::testing::query_i64(*conn, "SELECT COUNT(*) FROM sync_queue");
  }

  std::function<HttpReply(const test::HttpRequestSeen&)> reply_ = [](const test::HttpRequestSeen&) {
    return HttpReply::with(204, "No Content");
  };
  test::InProcessApp app_;
  LocalHttpServer server_;
  std::unique_ptr<sync_engine::HealthProbe> client_;
};

Event status(const char* payload) { return {"sync-status", payload}; }

std::vector<log::Capture::Record> engine_records(const log::Capture& capture) {
  std::vector<log::Capture::Record> out;
  for (auto& r : capture.records()) {
    if (r.target == log::target::SYNC_ENGINE) out.push_back(r);
  }
  return out;
}

}  // namespace

TEST_F(Engine, OnlineWithAnEmptyQueueIsSynced) {
  EXPECT_EQ(cycle(), Events{status(R"({"status":"synced","pending":0,"failed":0,"conflicts":0})")});
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/health");
  EXPECT_EQ(seen[0].head.find("Authorization"), std::string::npos);
}

TEST_F(Engine, OnlineWithPendingAndFailedEntriesAsksForAReplay) {
  queue(
      "('updatePage','page','a','{}','pending'), ('updatePage','page','b','{}','pending'),"
      "('updatePage','page','c','{}','pending'), ('deleteRow','row','r','{}','failed')");
  EXPECT_EQ(cycle(), (Events{status(R"({"status":"error","pending":3,"failed":1,"conflicts":0})"),
                             {"sync-replay-request", "3"}}));
}

TEST_F(Engine, ConflictsWithoutPendingEntriesAskForNothing) {
  queue("('updatePage','page','a','{}','conflict'), ('updatePage','page','b','{}','conflict')");
  EXPECT_EQ(cycle(), Events{status(R"({"status":"error","pending":0,"failed":0,"conflicts":2})")});
}

TEST_F(Engine, OfflineStatusesWithTheirLogLines) {
  queue("('updatePage','page','a','{\"x\":1}','pending'), ('updatePage','page','a','{\"y\":2}','pending')");
  const char* offline = R"({"status":"offline","pending":2,"failed":0,"conflicts":0})";
  const std::string url = server_.base_url() + "/health";
  for (auto [code, reason] :
       {std::pair{404, "Not Found"}, std::pair{500, "Internal Server Error"}, std::pair{599, "Whatever"}}) {
    reply_ = [code, reason](const test::HttpRequestSeen&) { return HttpReply::with(code, reason); };
    log::Capture capture;
    EXPECT_EQ(cycle(), Events{status(offline)});
    const std::string phrase = code == 599 ? "<unknown status code>" : reason;
    EXPECT_TRUE(capture.contains("sync: health check " + url + " -> HTTP " + std::to_string(code) + " " + phrase))
        << code;
  }
  // No compaction while offline.
  EXPECT_EQ(queued(), 2);

  // Nobody listening on the port.
  auto gone = std::make_unique<LocalHttpServer>([](const test::HttpRequestSeen&) { return HttpReply(); });
  const std::string closed = gone->base_url();
  gone.reset();
  app_.server_url().set(closed);
  log::Capture capture;
  EXPECT_EQ(cycle(), Events{status(offline)});
  const auto records = engine_records(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "tamri_desktop_lib::sync_engine");
  EXPECT_TRUE(records[0].message.starts_with("sync: health check " + closed + "/health failed: "))
      << records[0].message;
}

TEST_F(Engine, OnlineCyclesCompactTheQueueOutsideAReplayPass) {
  queue(
      "('updatePage','page','a','{\"x\":1}','pending'), ('updatePage','page','a','{\"y\":2}','pending'),"
      "('createRow','row','r','{}','pending'), ('deleteRow','row','r','{}','pending')");
  // A pass in progress holds compaction off until it reports or lapses.
  auto pass = std::make_shared<sync_engine::ReplayPassState>(1s);
  app_.app().state().manage(pass);
  pass->begin();
  EXPECT_EQ(cycle(), (Events{status(R"({"status":"syncing","pending":4,"failed":0,"conflicts":0})"),
                             {"sync-replay-request", "4"}}));
  EXPECT_EQ(queued(), 4);
  std::this_thread::sleep_for(1050ms);
  log::Capture capture;
  EXPECT_EQ(cycle(), (Events{status(R"({"status":"syncing","pending":1,"failed":0,"conflicts":0})"),
                             {"sync-replay-request", "1"}}));
  EXPECT_TRUE(capture.contains("sync: replay pass not reported within 1000 ms; compaction resumes"));
  {
    auto conn = app_.conn();
    EXPECT_EQ(db::testing::query_text(*conn, "SELECT payload FROM sync_queue"), R"({"x":1,"y":2})");
  }
  // A compaction failure is logged and the cycle goes on with fresh counts.
  queue("('createPage','page','p','{}','pending'), ('deletePage','page','p','{}','pending')");
  {
    auto conn = app_.conn();
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at) VALUES ('p', 'w', 'u', '', '');"
        "CREATE TRIGGER refuse BEFORE DELETE ON pages BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
  }
  log::Capture failures;
  EXPECT_EQ(cycle(), (Events{status(R"({"status":"syncing","pending":3,"failed":0,"conflicts":0})"),
                             {"sync-replay-request", "3"}}));
  EXPECT_TRUE(failures.contains("sync: queue compaction failed: injected failure"));
}

TEST_F(Engine, TheServerUrlIsReadEveryCycle) {
  int other_hits = 0;
  LocalHttpServer other([&](const test::HttpRequestSeen&) {
    ++other_hits;
    return HttpReply::with(503, "Service Unavailable");
  });
  EXPECT_EQ(cycle()[0].second, R"({"status":"synced","pending":0,"failed":0,"conflicts":0})");
  app_.server_url().set(other.base_url() + "///");
  EXPECT_EQ(cycle()[0].second, R"({"status":"offline","pending":0,"failed":0,"conflicts":0})");
  EXPECT_EQ(other_hits, 1);
  EXPECT_EQ(other.requests()[0].target, "/health");
  EXPECT_EQ(server_.requests().size(), 1u);

  // An empty server URL falls back to the engine's start-up URL.
  app_.server_url().set("");
  EXPECT_EQ(cycle(server_.base_url())[0].second, R"({"status":"synced","pending":0,"failed":0,"conflicts":0})");
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(Engine, RedirectsAreFollowedOverHttpOnly) {
  reply_ = [this](const test::HttpRequestSeen& r) {
    if (r.target == "/health") return HttpReply::redirect(server_.base_url() + "/elsewhere");
    if (r.target == "/elsewhere") return HttpReply::with(200, "OK");
    return HttpReply::with(404, "Not Found");
  };
  EXPECT_EQ(cycle()[0].second, R"({"status":"synced","pending":0,"failed":0,"conflicts":0})");

  const auto secret = test::make_temp_dir("tamri-secret");
  std::ofstream(secret / "health") << "ok";
  reply_ = [&](const test::HttpRequestSeen&) { return HttpReply::redirect("file://" + secret.string() + "/health"); };
  log::Capture capture;
  EXPECT_EQ(cycle()[0].second, R"({"status":"offline","pending":0,"failed":0,"conflicts":0})");
  EXPECT_TRUE(capture.contains("sync: health check " + server_.base_url() +
                               "/health failed: Protocol \"file\" not supported or disabled in libcurl"));

  app_.server_url().set("file://" + secret.string());
  EXPECT_EQ(cycle()[0].second, R"({"status":"offline","pending":0,"failed":0,"conflicts":0})");
  std::filesystem::remove_all(secret);
}

TEST_F(Engine, UrlUserInfoNeverReachesTheLog) {
  app_.server_url().set("http://alice:s3cret@127.0.0.1:" + std::to_string(server_.port()));
  reply_ = [](const test::HttpRequestSeen&) { return HttpReply::with(401, "Unauthorized"); };
  log::Capture capture;
  cycle();
  const auto records = engine_records(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "sync: health check " + server_.base_url() + "/health -> HTTP 401 Unauthorized");
}

TEST_F(Engine, AFailingCountQueryEmitsNothing) {
  {
    auto conn = app_.conn();
    ASSERT_TRUE(conn->execute_batch("ALTER TABLE sync_queue RENAME TO sync_queue_elsewhere;"));
  }
  log::Capture capture;
  EXPECT_EQ(cycle(), Events{});
  EXPECT_TRUE(capture.contains("sync: failed to read queue counts: no such table: sync_queue"));
}

TEST_F(Engine, AFailedStatusEmitStillSendsTheReplayRequest) {
  queue("('updatePage','page','a','{}','pending')");
  app_.emitter().fail_on("sync-status");
  log::Capture capture;
  EXPECT_EQ(cycle(), (Events{{"sync-replay-request", "1"}}));
  EXPECT_TRUE(capture.contains("sync: failed to emit sync-status: event channel closed"));
}

TEST_F(Engine, AServerThatNeverAnswersIsOfflineAfterTheTimeOut) {
  reply_ = [](const test::HttpRequestSeen&) { return HttpReply::never(); };
  client_ = std::make_unique<sync_engine::HealthProbe>(*sync_engine::HealthProbe::build(300ms));
  log::Capture capture;
  EXPECT_EQ(cycle()[0].second, R"({"status":"offline","pending":0,"failed":0,"conflicts":0})");
  const auto records = engine_records(capture);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].message.find("/health failed: Operation timed out after"), std::string::npos)
      << records[0].message;
}

TEST_F(Engine, TheLoopSleepsFirstAndCyclesUntilStopped) {
  std::stop_source stop;
  std::thread engine(sync_engine::run_sync_engine, app_.app(),
                     sync_engine::EngineSettings{.interval = 150ms, .http_timeout = 2s, .stop = stop.get_token()});
  EXPECT_TRUE(app_.emitter().take().empty());  // nothing at once: the first cycle comes after a sleep
  Events seen;
  for (int i = 0; i < 100 && seen.size() < 2; ++i) {
    std::this_thread::sleep_for(50ms);
    for (auto& e : app_.emitter().take()) seen.push_back(e);
  }
  stop.request_stop();
  engine.join();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], status(R"({"status":"synced","pending":0,"failed":0,"conflicts":0})"));
  EXPECT_EQ(seen[1], seen[0]);

  // A long sleep is cut short by the stop without a cycle.
  std::stop_source stop2;
  std::thread idle(sync_engine::run_sync_engine, app_.app(),
                   sync_engine::EngineSettings{.interval = 60s, .stop = stop2.get_token()});
  stop2.request_stop();
  idle.join();
  EXPECT_TRUE(app_.emitter().take().empty());
}

TEST(ProbeClient, WritingToAClosedPeerDoesNotEndTheProcess) {
  auto write_to_closed_peer = [](bool build_client) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      if (build_client && !sync_engine::HealthProbe::build(1s)) ::_exit(3);
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ::_exit(4);
      ::close(fds[1]);
      const ssize_t n = ::write(fds[0], "x", 1);
      ::_exit(n < 0 && errno == EPIPE ? 0 : 5);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  const int without = write_to_closed_peer(false);
  EXPECT_TRUE(WIFSIGNALED(without) && WTERMSIG(without) == SIGPIPE);
  const int with = write_to_closed_peer(true);
  EXPECT_TRUE(WIFEXITED(with) && WEXITSTATUS(with) == 0) << with;
}

TEST(HealthUrl, TrailingSlashesRemoved) {
  EXPECT_EQ(sync_engine::health_url("http://h:1"), "http://h:1/health");
  EXPECT_EQ(sync_engine::health_url("http://h:1///"), "http://h:1/health");
  EXPECT_EQ(sync_engine::health_url("http://h/api/"), "http://h/api/health");
  EXPECT_EQ(sync_engine::health_url(""), "/health");
}

// The real setup starts the engine: after its first sleep it probes the server the front end set.
TEST(EngineThread, StartsFromTheSetupHookInTheHarness) {
  LocalHttpServer server([](const test::HttpRequestSeen&) { return HttpReply::with(204, "No Content"); });
  const auto xdg = test::make_temp_dir("tamri-xdg");
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const auto out_path = xdg / "out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    ::setenv("VITE_API_URL", "http://127.0.0.1:9", 1);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("/dev/null", O_WRONLY);
    ::dup2(in[0], 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in[1]);
    ::execl(TAMRI_INVOKE_BIN, TAMRI_INVOKE_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  const std::string lines =
      R"({"cmd":"set_server_url","args":{"server_url":")" + server.base_url() +
      R"("}})"
      "\n"
      R"({"cmd":"enqueue_sync_entry","args":{"operation":"updatePage","entity_type":"page","entity_id":"p","payload":"{}"}})"
      "\n";
  ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  for (int i = 0; i < 250 && server.requests().empty(); ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(300ms);
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto out = test::slurp(out_path);
  EXPECT_EQ(out,
            "{\"ok\":null}\n{\"ok\":1}\n"
            R"({"event":"sync-status","payload":{"status":"syncing","pending":1,"failed":0,"conflicts":0}})"
            "\n"
            R"({"event":"sync-replay-request","payload":1})"
            "\n");
  std::filesystem::remove_all(xdg);
}
