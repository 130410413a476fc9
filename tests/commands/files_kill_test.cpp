// A kill at any point of the file commands leaves a store that the next start makes whole. The
// harness runs one command under strace, which kills it (SIGKILL) at the Nth call of one system call:
// every database write (pwrite64), every write of a file (write), every rename and every removal, for
// N = 1, 2, ... until a run ends by itself. After each kill the program starts again, and then every
// row's file holds exactly the bytes written with that row, no file is without a row, no aside file or
// record of a write is left, and the command applied completely or not at all.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/connection.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

// The bytes each content type stands for: a row's content type tells which bytes its file must hold.
const std::map<std::string, std::string> BYTES = {
    {"text/old", "old bytes"},
    {"text/new", std::string(70'000, 'n') + "new bytes, longer than the old ones"},
    {"text/up", "pending upload"},
    {"text/up2", std::string(5'000, 'u') + " a second pending upload"},
};

std::string base64(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out.push_back(A[(v >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {A[(v >> 18) & 63], A[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {A[(v >> 18) & 63], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
  }
  return out;
}

std::string cache_line(const std::string& id, const std::string& type) {
  return R"({"cmd":"cache_file_data","args":{"file_id":")" + id + R"(","data_base64":")" + base64(BYTES.at(type)) +
         R"(","filename":"a.txt","content_type":")" + type + R"(","server_url":"https://s/)" + id + "\"}}\n";
}
std::string pending_line(const std::string& id, const std::string& type) {
  return R"({"cmd":"save_pending_upload","args":{"temp_id":")" + id + R"(","data_base64":")" + base64(BYTES.at(type)) +
         R"(","filename":"scan.bin","content_type":")" + type + "\"}}\n";
}

struct Scenario {
  const char* name;
  std::string before;                 // lines run once, untouched, to make the starting store
  std::string command;                // the line run under the kills
  std::set<std::string> rows_before;  // "{id}:{content type}" of every row
  std::set<std::string> rows_after;
};

std::vector<Scenario> scenarios() {
  const std::string start = cache_line("f1", "text/old") + pending_line("t1", "text/up");
  const std::set<std::string> both = {"f1.txt:text/old", "t1:text/up"};
  return {
      {"cache_file_data, new id",
       start,
       cache_line("f2", "text/new"),
       both,
       {"f1.txt:text/old", "f2.txt:text/new", "t1:text/up"}},
      {"cache_file_data, existing id", start, cache_line("f1", "text/new"), both, {"f1.txt:text/new", "t1:text/up"}},
      {"save_pending_upload, new id",
       start,
       pending_line("t2", "text/up2"),
       both,
       {"f1.txt:text/old", "t1:text/up", "t2:text/up2"}},
      {"save_pending_upload, existing id",
       start,
       pending_line("t1", "text/up2"),
       both,
       {"f1.txt:text/old", "t1:text/up2"}},
      {"delete_pending_upload",
       start,
       R"({"cmd":"delete_pending_upload","args":{"temp_id":"t1"}})"
       "\n",
       both,
       {"f1.txt:text/old"}},
      {"discard of an uploadFile entry",
       start + R"({"cmd":"enqueue_sync_entry","args":{"operation":"uploadFile","entity_type":"file","entity_id":"t1",)"
               R"("payload":"{}"}})"
               "\n",
       R"({"cmd":"discard_sync_entry","args":{"entry_id":1}})"
       "\n",
       both,
       {"f1.txt:text/old"}},
      {"clear_local_cache",
       start,
       R"({"cmd":"clear_local_cache","args":{}})"
       "\n",
       both,
       {}},
  };
}

const std::vector<std::string> SYSCALLS = {"pwrite64", "write", "rename,renameat,renameat2", "unlink,unlinkat"};

class KilledFileCommands : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    dir_ = test::make_temp_dir("tamri-kill");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::map<std::string, std::string> env(const fs::path& xdg) const {
    return {{"XDG_DATA_HOME", xdg.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}, {"VITE_API_URL", test::UNSET}};
  }

  // What a restart leaves, checked against every rule; "" when all hold, else what broke them.
  std::string check(const fs::path& xdg, const Scenario& s) {
    const fs::path data = xdg / "app.tamri.desktop", files = data / "files";
    auto conn = db::Connection::open(data / "tamri.db");
    if (!conn) return "cannot open the database: " + conn.error().message;
    struct Row {
      std::string id, local_path, type;
      std::int64_t size;
    };
    auto rows = conn->query_list<Row>("SELECT id, local_path, content_type, size_bytes FROM cached_files", {},
                                      [](const db::Row& r) -> Result<Row> {
                                        return Row{*r.text(0), *r.text(1), *r.text(2), *r.i64(3)};
                                      });
    if (!rows) return rows.error().message;
    std::string broken;
    std::set<std::string> named, seen;
    for (const auto& r : *rows) {
      seen.insert(r.id + ":" + r.type);
      named.insert(r.local_path);
      const fs::path file = files / r.local_path;
      if (!fs::is_regular_file(file)) {
        broken += "row " + r.id + " has no file; ";
        continue;
      }
      const std::string bytes = test::slurp(file);
      if (bytes != BYTES.at(r.type)) broken += "row " + r.id + " (" + r.type + ") holds other bytes; ";
      if (static_cast<std::int64_t>(bytes.size()) != r.size) broken += "row " + r.id + " has another size; ";
    }
    for (const auto& folder : {files, files / "pending"}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_directory()) continue;
        const auto rel = fs::relative(e.path(), files).string();
        if (!named.contains(rel)) broken += "file " + rel + " has no row; ";
      }
    }
    auto records = conn->query_row("SELECT count(*) FROM file_cache_writes", {},
                                   [](const db::Row& r) { return r.i64(0); });
    if (!records || *records != 0) broken += "records of writes are left; ";
    auto total = conn->query_row(
        "SELECT (SELECT bytes FROM file_cache_total) = (SELECT COALESCE(SUM(size_bytes), 0) "
        "FROM cached_files)",
        {}, [](const db::Row& r) { return r.i64(0); });
    if (!total || *total != 1) broken += "the kept total is not the sum; ";
    if (seen != s.rows_before && seen != s.rows_after) broken += "the command applied in part; ";
    return broken;
  }

  fs::path dir_;
};

TEST_P(KilledFileCommands, EveryKillLeavesAWholeStore) {
  const Scenario s = scenarios()[GetParam()];
  SCOPED_TRACE(s.name);
  // The starting store, made once and copied for every run.
  const fs::path start = dir_ / "start";
  auto made = test::run_process(TAMRI_INVOKE_BIN, s.before, env(start));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_EQ(test::run_process(TAMRI_INVOKE_BIN, "", env(start)).exit_code, 0);
  ASSERT_EQ(check(start, s), "");

  int kills = 0;
  for (const auto& syscall : SYSCALLS) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 400) << syscall << " never stopped being called";
      const fs::path xdg = dir_ / ("run-" + std::to_string(kills));
      fs::copy(start, xdg, fs::copy_options::recursive);
      auto run = test::run_process_args(
          {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
           "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(n), TAMRI_INVOKE_BIN},
          s.command, env(xdg));
      if (run.exit_code != 128 + SIGKILL) {
        // Past the last call: the command ran to its end.
        ASSERT_EQ(run.exit_code, 0) << syscall << " " << n << ": " << run.err;
        ASSERT_EQ(run.out.substr(0, 5), "{\"ok\"") << run.out;
        ASSERT_EQ(test::run_process(TAMRI_INVOKE_BIN, "", env(xdg)).exit_code, 0);
        ASSERT_EQ(check(xdg, s), "") << "uninterrupted run";
        fs::remove_all(xdg);
        break;
      }
      ++kills;
      auto restarted = test::run_process(TAMRI_INVOKE_BIN, "", env(xdg));
      ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
      EXPECT_EQ(check(xdg, s), "") << "killed at " << syscall << " call " << n;
      fs::remove_all(xdg);
    }
  }
  EXPECT_GT(kills, 4);
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledFileCommands, ::testing::Range<std::size_t>(0, 7), [](const auto& info) {
  std::string name = scenarios()[info.param].name;
  for (auto& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
