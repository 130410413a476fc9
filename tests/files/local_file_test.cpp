// The "tamri-local" scheme handler and the file-cache eviction, in process over a real data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "db/pool.hpp"
#include "file_cache/eviction.hpp"
#include "protocol/local_file.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

// Exercises the scheme responder and the eviction on a throwaway data folder that the real app
// set-up creates for each test. Bytes on disk and database rows are staged separately, so a test
// can have a row without its file, a file without a row, or a recorded size unlike the real one.
// Requests are then reduced to status, type and body, while evictions are judged by the ids and
// files that remain. The set-up has to succeed first, because it provides the pool and the folders
// the helpers write into.
class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // XDG_DATA_HOME has to point at the temporary folder before setup_app runs, since files()
    // looks for the data folder beneath it.
    xdg_ = test::make_temp_dir("tamri-scheme");
    ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    auto core = std::make_shared<framework::AppCore>();
    // The identifier names the data folder, so it must match the one spelled out in files().
    core->identifier = "app.tamri.desktop";
    app_ = framework::AppHandle(core);
    // When this assertion fails, gtest skips the test body, so no test runs with a null pool_;
    // TearDown still runs.
    ASSERT_TRUE(app::setup_app(app_));
    pool_ = app_.state().get<db::DbPool>();
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    // The app and the pool are members and still alive here; Linux allows files to be unlinked
    // while they are open.
    fs::remove_all(xdg_);
  }
  fs::path files() const { return xdg_ / "app.tamri.desktop" / "files"; }
  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // next step reads them. A stream creates no folders, so the parent must exist.
  void put(const std::string& rel, const std::string& bytes) { std::ofstream(files() / rel, std::ios::binary) << bytes; }
  // The size is stored as given and never compared with the disk, which lets a one-byte file count
  // as 100 MiB. A null `accessed` becomes SQL NULL, meaning the file was never requested.
  void row(const std::string& id, const std::string& local_path, const std::string& type, std::int64_t size,
           const std::string& server_url, const char* accessed, const char* cached = "2026-01-01 00:00:00") {
    auto conn = pool_->get();
    // Seven parameters fill eight columns, because ?1 serves as both the id and the filename.
    ASSERT_TRUE((*conn)->execute(
        "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, cached_at, "
        "last_accessed_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7)",
        {id, local_path, type, size, server_url, cached, accessed == nullptr ? db::Param() : db::Param(accessed)}));
  }
  // Sorted by id, so that expected lists do not depend on the order of insertion.
  std::vector<std::string> ids() {
    auto conn = pool_->get();
    return *(*conn)->query_list<std::string>("SELECT id FROM cached_files ORDER BY id", {},
                                             [](const db::Row& r) { return r.text(0); });
  }
  // Status, content type and body (read from the streamed file) of a request.
  std::tuple<int, std::string, std::string> get(const std::string& uri) {
    auto r = protocol::local_file_response(app_, uri);
    std::string type;
    for (const auto& [k, v] : r.headers) {
      if (k == "Content-Type") type = v;
    }
    // A found file is answered with a file to stream and an error with its text in `body`, so the
    // two are read from different places.
    std::string body = r.file ? test::slurp(*r.file) : r.body;
    return {r.status, type, body};
  }

  fs::path xdg_;
  framework::AppHandle app_;
  std::shared_ptr<db::DbPool> pool_;
};

}  // namespace

TEST_F(DataFolder, ServesRowsByTheAcceptedUriForms) {
  put("f1.jpg", "JPEG");
  row("f1.jpg", "f1.jpg", "image/jpeg", 4, "https://s/f1", nullptr);
  // The id itself contains the characters %20. The request with %20 finds it and the one with a
  // real space does not, which shows that the path is compared without percent-decoding.
  put("a%20b.png", "PNG");
  row("a%20b.png", "a%20b.png", "image/png", 3, "https://s/ab", nullptr);
  log::Capture capture;
  // The 200 cases show what is ignored: user info, port, a doubled slash, query and fragment. The
  // 404 cases cover a foreign host or scheme, an empty name, separators inside the name, parent
  // folders and an unknown id.
  const std::tuple<const char*, int, const char*> cases[] = {
      {"tamri-local://localhost/f1.jpg", 200, "JPEG"},
      {"http://tamri-local.localhost/f1.jpg", 200, "JPEG"},
      {"https://tamri-local.localhost/f1.jpg", 200, "JPEG"},
      {"tamri-local:///f1.jpg", 200, "JPEG"},
      {"tamri-local:f1.jpg", 200, "JPEG"},
      {"tamri-local://user@localhost:99/f1.jpg", 200, "JPEG"},
      {"tamri-local://localhost//f1.jpg", 200, "JPEG"},
      {"tamri-local://localhost/f1.jpg?x=1#frag", 200, "JPEG"},
      {"tamri-local://localhost/a%20b.png", 200, "PNG"},
      {"tamri-local://localhost/a b.png", 404, "not found"},
      {"tamri-local://example/f1.jpg", 404, "not found"},
      {"http://localhost/f1.jpg", 404, "not found"},
      {"ftp://tamri-local.localhost/f1.jpg", 404, "not found"},
      {"tamri-local://localhost/", 404, "not found"},
      {"tamri-local://localhost/a/b", 404, "not found"},
      {"tamri-local://localhost/..", 404, "not found"},
      {"tamri-local://localhost/..%2f..%2ftamri.db", 404, "not found"},
      {"tamri-local://localhost/a\\b", 404, "not found"},
      {"tamri-local://localhost/missing.png", 404, "not found"},
  };
  for (const auto& [uri, status, body] : cases) {
    auto [s, type, b] = get(uri);
    EXPECT_EQ(s, status) << uri;
    EXPECT_EQ(b, body) << uri;
    // The expected type follows from the body, as only the a%20b.png row yields "PNG"; errors are
    // text/plain.
    EXPECT_EQ(type, status == 200 ? (b == "PNG" ? "image/png" : "image/jpeg") : "text/plain") << uri;
  }
  // Callers get the same 404 for a malformed URI and an unknown id. Only the log tells them apart:
  // the first is reported as rejected, the second is not.
  EXPECT_TRUE(capture.contains("protocol: rejected tamri-local URI tamri-local://example/f1.jpg"));
  EXPECT_TRUE(capture.contains("protocol: rejected tamri-local URI tamri-local://localhost/a/b"));
  EXPECT_FALSE(capture.contains("protocol: rejected tamri-local URI tamri-local://localhost/missing.png"));

  auto full = protocol::local_file_response(app_, "tamri-local://localhost/f1.jpg");
  // The headers are compared by position, so adding or reordering one breaks this test.
  ASSERT_EQ(full.headers.size(), 2u);
  EXPECT_EQ(full.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
  EXPECT_EQ(full.file_length, 4u);
}

TEST_F(DataFolder, StampsAccessAndHandlesBrokenRows) {
  row("gone.png", "gone.png", "image/png", 1, "https://s/g", nullptr);
  // The line break in the type would start a second header. The file exists, so the 404 can only
  // come from this value.
  row("bad.png", "bad.png", "image/png\r\nX-Evil: 1", 1, "https://s/b", nullptr);
  put("bad.png", "x");
  // Resolved from the files folder, this path leads out of it into the data folder above.
  row("escape.png", "../tamri.db", "image/png", 1, "https://s/e", nullptr);
  log::Capture capture;
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/gone.png")), 404);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/bad.png")), 404);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/escape.png")), 404);
  auto conn = pool_->get();
  // The rows were inserted with a NULL access time, so a count of 3 means each request stamped its
  // row even though it ended in 404.
  EXPECT_EQ(*(*conn)->query_row("SELECT COUNT(*) FROM cached_files WHERE last_accessed_at IS NOT NULL", {},
                                [](const db::Row& r) { return r.i64(0); }),
            3);
  bool missing_logged = false;
  for (const auto& r : capture.records()) {
    // The message contains the temporary path, so only its start, the file name and the system
    // error are matched. rfind with position 0 is a starts-with test.
    if (r.message.rfind("protocol: cached file missing on disk ", 0) == 0 && r.message.find("gone.png") != std::string::npos &&
        r.message.find("No such file or directory (os error 2)") != std::string::npos) {
      missing_logged = r.level == log::Level::Warn && r.target == "tamri_desktop_lib::protocol";
    }
  }
  EXPECT_TRUE(missing_logged);
}

// The name without its extension must equal the id in full: t1 may not pick up t10.png. The type
// comes from the extension, whatever its case, and falls back to application/octet-stream.
TEST_F(DataFolder, PendingFilesWithoutARowAreFoundByIdAndExtension) {
  put("pending/t10.png", "TEN");
  put("pending/t1.png", "ONE");
  put("pending/t2.JPG", "TWO");
  put("pending/t3.tiff", "THREE");
  put("pending/t4", "FOUR");
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"t1", "image/png", "ONE"},
      {"t10", "image/png", "TEN"},
      {"t2", "image/jpeg", "TWO"},
      {"t3", "application/octet-stream", "THREE"},
      {"t4", "application/octet-stream", "FOUR"},
  };
  for (const auto& [id, type, body] : cases) {
    auto [s, t, b] = get(std::string("tamri-local://localhost/") + id);
    EXPECT_EQ(s, 200) << id;
    EXPECT_EQ(t, type) << id;
    EXPECT_EQ(b, body) << id;
  }
  // A bare prefix of existing names finds nothing.
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t")), 404);
  fs::remove(files() / "pending" / "t1.png");
  // With t1.png gone, t10.png is the only name left that begins with t1, and it must not stand in.
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t1")), 404);
}

// The part after the dot decides, ignoring case. A name without a dot is taken as the extension
// itself, so "png" is an image, while "a." has an empty extension and gets the default.
TEST(ContentType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"}, {"a.png", "image/png"}, {"a.gif", "image/gif"},
      {"a.webp", "image/webp"}, {"a.svg", "image/svg+xml"}, {"a.pdf", "application/pdf"}, {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"}, {"a.mp3", "audio/mpeg"}, {"a.ogg", "audio/ogg"}, {"a.txt", "text/plain"},
      {"a.htm", "text/html"}, {"a.html", "text/html"}, {"a.json", "application/json"}, {"a.zip", "application/zip"},
      {"a.tiff", "application/octet-stream"}, {"png", "image/png"}, {"a.", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(protocol::content_type_for_extension(name), type) << name;
}

TEST_F(DataFolder, EvictionAtTheBudgetsExactBoundary) {
  // Recorded sizes count, not what lies on disk: 524,288,000 in all is within the budget.
  put("old.bin", "o");
  put("mid.bin", "m");
  put("new.bin", "n");
  put("pending/up.bin", "p");
  // 104,857,600 + 1 + 219,430,399 + 200,000,000 = 524,288,000, exactly the budget, so the first
  // run must neither delete nor log.
  row("old.bin", "old.bin", "x", 104'857'600, "https://s/old", nullptr, "2026-01-01 00:00:00");
  row("mid.bin", "mid.bin", "x", 1, "https://s/mid", "2026-01-02 00:00:00");
  row("new.bin", "new.bin", "x", 219'430'399, "https://s/new", "2026-01-03 00:00:00");
  // By date this is the oldest row, yet it is a pending upload with no server URL, so it counts
  // towards the total but may not be evicted.
  row("up", "pending/up.bin", "x", 200'000'000, "", nullptr, "2020-01-01 00:00:00");
  log::Capture capture;
  const auto data_dir = xdg_ / "app.tamri.desktop";
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"mid.bin", "new.bin", "old.bin", "up"}));
  EXPECT_TRUE(capture.records().empty());

  // One byte more: 104,857,601 to free, least recently used first (old by cached_at, then mid).
  row("one.bin", "one.bin", "x", 1, "https://s/one", "2026-02-01 00:00:00");
  // The total is now 524,288,001 and eviction goes down to 419,430,400, not just below the budget.
  // old.bin frees 104,857,600, one byte short, so mid.bin has to go as well.
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"new.bin", "one.bin", "up"}));
  EXPECT_FALSE(fs::exists(files() / "old.bin"));
  EXPECT_FALSE(fs::exists(files() / "mid.bin"));
  EXPECT_TRUE(fs::exists(files() / "pending" / "up.bin"));
  EXPECT_TRUE(capture.contains("file_cache: evicted 104857601 bytes of cached files"));

  // Pending uploads alone above the target: every server copy goes, the uploads stay.
  row("up2", "pending/up2.bin", "x", 400'000'000, "", nullptr);
  // The total is 819,430,400, so 400,000,000 should go, but the server copies hold only
  // 219,430,400. The run ends with 600,000,000 of uploads, still above the budget. one.bin never
  // had a file on disk, and its row goes all the same.
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"up", "up2"}));
}
