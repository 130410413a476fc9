// The start-up sweep of the file store over leftovers as a killed or failed write leaves them: a
// recorded write whose file is not yet in place is finished, an aside file of an uncommitted write and
// a file no row names are removed, and nothing is touched while another instance runs.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "base/log.hpp"
#include "file_cache/recovery.hpp"
#include "support/data_folder.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

class Sweep : public test::DataFolderTest {
 protected:
  void put(const std::string& rel, const std::string& bytes) {
    std::ofstream(files() / rel, std::ios::binary) << bytes;
  }
  void sql(const std::string& statement) {
    auto conn = pool_->get();
    ASSERT_TRUE(conn);
    auto r = (*conn)->execute_batch(statement);
    ASSERT_TRUE(r) << statement << ": " << r.error().message;
  }
  void row(const std::string& id, const std::string& local_path, std::int64_t size) {
    sql("INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url) "
        "VALUES ('" +
        id + "', '" + local_path + "', 'n', 't', " + std::to_string(size) + ", 'https://s/" + id + "')");
  }
  // Every entry below `files` with its bytes ("dir/" for folders), then the rows and the recorded writes.
  std::string state() {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(files())) {
      const auto rel = fs::relative(e.path(), files()).string();
      entries.push_back(e.is_directory() ? rel + "/" : rel + "=" + test::slurp(e.path()));
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out += e + "\n";
    auto conn = pool_->get();
    for (const char* q : {"SELECT id || ':' || local_path || ':' || size_bytes FROM cached_files ORDER BY id",
                          "SELECT local_path || '<-' || aside FROM file_cache_writes ORDER BY 1"}) {
      const auto rows = (*conn)->query_list<std::string>(q, {}, [](const db::Row& r) { return r.text(0); });
      EXPECT_TRUE(rows) << q;
      for (const auto& r : rows.value_or(std::vector<std::string>{})) out += r + "\n";
    }
    return out;
  }
};

}  // namespace

TEST_F(Sweep, FinishesRecordedWritesAndRemovesWhatNoRowNames) {
  // Files in place with their rows stay as they are.
  put("keep.txt", "keep");
  row("keep.txt", "keep.txt", 4);
  put("pending/k1.txt", "k1");
  row("k1", "pending/k1.txt", 2);
  // A new file whose row committed before the kill: the bytes are still aside.
  row("new.txt", "new.txt", 3);
  put(".tamri-partial-1-0-1", "new");
  sql("INSERT INTO file_cache_writes VALUES ('new.txt', '.tamri-partial-1-0-1')");
  // A replacement whose row committed: the old bytes are still under the name.
  put("f1.txt", "old");
  row("f1.txt", "f1.txt", 5);
  put(".tamri-partial-1-1-2", "newer");
  sql("INSERT INTO file_cache_writes VALUES ('f1.txt', '.tamri-partial-1-1-2')");
  // The same for a pending upload.
  put("pending/t1.pdf", "OLD");
  row("t1", "pending/t1.pdf", 4);
  put("pending/.tamri-partial-1-2-3", "NEWS");
  sql("INSERT INTO file_cache_writes VALUES ('pending/t1.pdf', 'pending/.tamri-partial-1-2-3')");
  // A write recorded and put in place before the process ended: nothing is left to do.
  put("done.txt", "done");
  row("done.txt", "done.txt", 4);
  sql("INSERT INTO file_cache_writes VALUES ('done.txt', '.tamri-partial-1-3-4')");
  // A record that would rename outside its folder is dropped, its file removed as any aside file.
  put("pending/.tamri-partial-1-4-5", "elsewhere");
  sql("INSERT INTO file_cache_writes VALUES ('keep.txt', 'pending/.tamri-partial-1-4-5')");
  // Writes that never committed: their aside files, in both folders.
  put(".tamri-partial-9-0-7", "half");
  put("pending/.tamri-partial-9-1-8", "half");
  // Files no row names: a cleared cached copy, a delivered upload, an old extension of a pending upload.
  put("cleared.png", "c");
  put("pending/t9.png", "t9");
  put("pending/k1.pdf", "k1 before");
  // A folder of someone else's is left alone, with what it holds.
  fs::create_directories(files() / "other");
  put("other/x.bin", "x");

  log::Capture capture;
  restart();
  EXPECT_EQ(state(),
            "done.txt=done\n"
            "f1.txt=newer\n"
            "keep.txt=keep\n"
            "new.txt=new\n"
            "other/\n"
            "other/x.bin=x\n"
            "pending/\n"
            "pending/k1.txt=k1\n"
            "pending/t1.pdf=NEWS\n"
            "done.txt:done.txt:4\n"
            "f1.txt:f1.txt:5\n"
            "k1:pending/k1.txt:2\n"
            "keep.txt:keep.txt:4\n"
            "new.txt:new.txt:3\n"
            "t1:pending/t1.pdf:4\n");
  EXPECT_TRUE(capture.contains("file_cache: start-up sweep finished 3 writes, removed 3 unfinished and 3 stray files"));
  EXPECT_TRUE(capture.contains("file_cache: dropped a malformed record of a write to keep.txt"));

  // A second start finds nothing to do and logs nothing of it.
  log::Capture again;
  const std::string swept = state();
  restart();
  EXPECT_EQ(state(), swept);
  for (const auto& r : again.records()) EXPECT_EQ(r.message.find("file_cache:"), std::string::npos) << r.message;
}

// While another instance uses the data folder (the window beside the harness), its writes in flight
// are not judged: nothing is swept until an instance starts alone.
TEST_F(Sweep, LeavesEverythingWhileAnotherInstanceRuns) {
  put(".tamri-partial-5-0-1", "in flight");
  put("stray.txt", "s");
  const std::string before = state();
  const int other = ::open((data() / "files.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &shared), 0);
  log::Capture capture;
  restart();
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(capture.contains("file_cache: another instance uses the data folder, start-up sweep skipped"));
  ::close(other);
  restart();
  EXPECT_EQ(state(), "pending/\n");
}

// A started instance keeps holding the store's lock shared, so an instance started beside it (another
// open of the lock file) cannot take it exclusively and sweep; once the instance is gone, it can.
TEST_F(Sweep, AStartedInstanceKeepsOthersFromSweeping) {
  restart();
  const int other = ::open((data() / "files.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock exclusive {};
  exclusive.l_type = F_WRLCK;
  exclusive.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(other, F_OFD_SETLK, &exclusive), -1);
  EXPECT_EQ(errno, EAGAIN);
  pool_.reset();
  app_ = framework::AppHandle();
  EXPECT_EQ(::fcntl(other, F_OFD_SETLK, &exclusive), 0);
  ::close(other);
}

// The lock file is opened without following a link planted in its place: the sweep is refused (and
// logged), start-up goes on, and nothing outside is written.
TEST_F(Sweep, RefusesALinkInPlaceOfTheLockFile) {
  const fs::path outside = xdg_ / "outside.txt";
  std::ofstream(outside) << "outside";
  put("stray.txt", "s");
  pool_.reset();
  app_ = framework::AppHandle();
  fs::remove(data() / "files.lock");
  fs::create_symlink(outside, data() / "files.lock");
  log::Capture capture;
  restart();
  EXPECT_TRUE(capture.contains("file_cache: start-up sweep failed: cannot open " + (data() / "files.lock").string() +
                               ": Too many levels of symbolic links (os error 40)"));
  EXPECT_EQ(test::slurp(outside), "outside");
  EXPECT_TRUE(fs::exists(files() / "stray.txt"));
  EXPECT_EQ(invoke("get_file_cache_stats", json::Value::object()),
            R"(ok: {"total_bytes":0,"file_count":0,"max_bytes":524288000})");
}
