// The "tamri-local" scheme handler and the file-cache eviction, in process over a real data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "support/data_folder.hpp"
#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "file_cache/dirs.hpp"
#include "framework/router.hpp"
#include "db/pool.hpp"
#include "file_cache/eviction.hpp"
#include "protocol/local_file.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

class DataFolder : public test::DataFolderTest {
 protected:
  void put(const std::string& rel, const std::string& bytes) {
    std::ofstream(files() / rel, std::ios::binary) << bytes;
  }
  void row(const std::string& id, const std::string& local_path, const std::string& type, std::int64_t size,
           const std::string& server_url, const char* accessed, const char* cached = "2026-01-01 00:00:00") {
    auto conn = pool_->get();
    ASSERT_TRUE((*conn)->execute(
        "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, cached_at, "
        "last_accessed_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7)",
        {id, local_path, type, size, server_url, cached, accessed == nullptr ? db::Param() : db::Param(accessed)}));
  }
  // cache_file_data as the front end calls it, for a file the server serves at "https://s/{id}".
  std::string cache(const std::string& id, const std::string& base64, const std::string& filename = "a.txt",
                    const std::string& type = "text/plain") {
    return invoke("cache_file_data", {{"file_id", id},
                                      {"data_base64", base64},
                                      {"filename", filename},
                                      {"content_type", type},
                                      {"server_url", "https://s/" + id}});
  }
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
    // The body comes through the descriptor the handler opened, as the window streams it.
    std::string body = r.body;
    if (r.opened) {
      body.clear();
      char buf[4096];
      for (off_t at = 0;;) {
        const auto n = ::pread(r.opened->get(), buf, sizeof buf, at);
        if (n <= 0) break;
        body.append(buf, static_cast<std::size_t>(n));
        at += n;
      }
    }
    return {r.status, type, body};
  }
};

}  // namespace

TEST_F(DataFolder, ServesRowsByTheAcceptedUriForms) {
  put("f1.jpg", "JPEG");
  row("f1.jpg", "f1.jpg", "image/jpeg", 4, "https://s/f1", nullptr);
  put("a%20b.png", "PNG");
  row("a%20b.png", "a%20b.png", "image/png", 3, "https://s/ab", nullptr);
  log::Capture capture;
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
    EXPECT_EQ(type, status == 200 ? (b == "PNG" ? "image/png" : "image/jpeg") : "text/plain") << uri;
  }
  EXPECT_TRUE(capture.contains("protocol: rejected tamri-local URI tamri-local://example/f1.jpg"));
  EXPECT_TRUE(capture.contains("protocol: rejected tamri-local URI tamri-local://localhost/a/b"));
  EXPECT_FALSE(capture.contains("protocol: rejected tamri-local URI tamri-local://localhost/missing.png"));

  auto full = protocol::local_file_response(app_, "tamri-local://localhost/f1.jpg");
  const framework::Headers headers = {{"Content-Type", "image/jpeg"},
                                      {"Access-Control-Allow-Origin", "tamri://localhost"},
                                      {"X-Content-Type-Options", "nosniff"},
                                      {"Content-Security-Policy", "sandbox"}};
  EXPECT_EQ(full.headers, headers);
  EXPECT_EQ(full.file_length, 4u);
}

TEST_F(DataFolder, StampsAccessAndHandlesBrokenRows) {
  row("gone.png", "gone.png", "image/png", 1, "https://s/g", nullptr);
  row("bad.png", "bad.png", "image/png\r\nX-Evil: 1", 1, "https://s/b", nullptr);
  put("bad.png", "x");
  row("escape.png", "../tamri.db", "image/png", 1, "https://s/e", nullptr);
  log::Capture capture;
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/gone.png")), 404);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/bad.png")), 404);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/escape.png")), 404);
  auto conn = pool_->get();
  EXPECT_EQ(*(*conn)->query_row("SELECT COUNT(*) FROM cached_files WHERE last_accessed_at IS NOT NULL", {},
                                [](const db::Row& r) { return r.i64(0); }),
            3);
  bool missing_logged = false;
  for (const auto& r : capture.records()) {
    if (r.message.rfind("protocol: cached file missing on disk ", 0) == 0 &&
        r.message.find("gone.png") != std::string::npos &&
        r.message.find("No such file or directory (os error 2)") != std::string::npos) {
      missing_logged = r.level == log::Level::Warn && r.target == "tamri_desktop_lib::protocol";
    }
  }
  EXPECT_TRUE(missing_logged);
}

// A pending file is served only through its row: once the row is gone (cleared, delivered, discarded)
// the file is unreachable, even while it is still on disk. Only when the row cannot be read at all is
// the pending folder looked at, by the id and the extension, so an upload waiting to be sent still shows.
TEST_F(DataFolder, PendingFilesAreServedOnlyThroughTheirRows) {
  put("pending/t10.png", "TEN");
  put("pending/t1.png", "ONE");
  put("pending/t2.JPG", "TWO");
  put("pending/t3.tiff", "THREE");
  put("pending/t4", "FOUR");
  for (const char* id : {"t1", "t10", "t2", "t3", "t4", "t"}) {
    EXPECT_EQ(get(std::string("tamri-local://localhost/") + id),
              std::make_tuple(404, std::string("text/plain"), std::string("not found")))
        << id;
  }
  // Rows that cannot be read (a content type stored as bytes, not text): the pending folder answers instead.
  for (const char* id : {"t1", "t10", "t2", "t3", "t4"}) row(id, "pending/x", "?", 1, "", nullptr);
  {
    auto conn = pool_->get();
    ASSERT_TRUE((*conn)->execute("UPDATE cached_files SET content_type = x'3f'"));
  }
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
  fs::remove(files() / "pending" / "t1.png");
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t1")), 404);
}

// Links planted in the files folder are never followed: in place of a stored file, of `pending` or of
// `files` itself they make the command fail (or the scheme answer 404) with nothing read, written or
// removed outside.
TEST_F(DataFolder, PlantedLinksAreNeverFollowed) {
  const fs::path outside = xdg_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  // A linked file is refused as a link; a linked folder as not a folder.
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string not_folder = "Not a directory (os error 20)";
  auto outside_entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  // A stored file replaced by a link.
  EXPECT_EQ(cache("f1", "aGVsbG8="), "ok: null");
  fs::remove(files() / "f1.txt");
  fs::create_symlink(outside / "secret.txt", files() / "f1.txt");
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/f1.txt")), 404);
  EXPECT_EQ(cache("f1", "bmV3"), "ok: null");
  EXPECT_FALSE(fs::is_symlink(files() / "f1.txt"));  // the link itself was replaced
  EXPECT_EQ(test::slurp(files() / "f1.txt"), "new");

  EXPECT_EQ(invoke("save_pending_upload",
                   {{"temp_id", "t1"}, {"data_base64", "YWJj"}, {"filename", "a.txt"}, {"content_type", "text/plain"}}),
            "ok: null");
  fs::remove(files() / "pending" / "t1.txt");
  fs::create_symlink(outside / "secret.txt", files() / "pending" / "t1.txt");
  EXPECT_EQ(invoke("read_pending_upload", {{"temp_id", "t1"}}), "err: failed to read pending file: " + loop);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t1")), 404);
  EXPECT_EQ(invoke("delete_pending_upload", {{"temp_id", "t1"}}), "ok: null");
  EXPECT_FALSE(fs::is_symlink(files() / "pending" / "t1.txt"));

  // `pending` replaced by a link to a folder outside.
  fs::rename(files() / "pending", files() / "pending-real");
  fs::create_symlink(outside, files() / "pending");
  std::ofstream(outside / "t3.txt") << "three";
  std::ofstream(outside / "t4.png") << "four";
  row("t3", "pending/t3.txt", "text/plain", 5, "", nullptr);
  EXPECT_EQ(invoke("save_pending_upload",
                   {{"temp_id", "t2"}, {"data_base64", "YWJj"}, {"filename", "a.txt"}, {"content_type", "text/plain"}}),
            "err: " + not_folder);
  EXPECT_EQ(invoke("read_pending_upload", {{"temp_id", "t3"}}), "err: failed to read pending file: " + not_folder);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t3")), 404);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/t4")), 404);
  EXPECT_EQ(invoke("delete_pending_upload", {{"temp_id", "t3"}}), "ok: null");
  EXPECT_EQ(outside_entries(), (std::vector<std::string>{"secret.txt", "t3.txt", "t4.png"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"f1.txt"}));

  // `files` itself a link: writes are refused, and so is setting the folders up.
  fs::remove(files() / "pending");
  fs::rename(files(), xdg_ / "files-real");
  fs::create_symlink(outside, files());
  EXPECT_EQ(cache("f2", "aGVsbG8=", "b.txt"), "err: " + not_folder);
  EXPECT_EQ(file_cache::ensure_file_cache_dirs(xdg_ / "app.tamri.desktop").error().message, not_folder);
  EXPECT_EQ(std::get<0>(get("tamri-local://localhost/f1.txt")), 404);
  EXPECT_EQ(outside_entries(), (std::vector<std::string>{"secret.txt", "t3.txt", "t4.png"}));
  EXPECT_EQ(test::slurp(outside / "secret.txt"), "secret");
}

TEST(ContentType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"},
      {"a.JPEG", "image/jpeg"},
      {"a.png", "image/png"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},
      {"a.pdf", "application/pdf"},
      {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.mp3", "audio/mpeg"},
      {"a.ogg", "audio/ogg"},
      {"a.txt", "text/plain"},
      {"a.htm", "text/html"},
      {"a.html", "text/html"},
      {"a.json", "application/json"},
      {"a.zip", "application/zip"},
      {"a.tiff", "application/octet-stream"},
      {"png", "image/png"},
      {"a.", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(protocol::pending_upload_content_type(name), type) << name;
}

TEST_F(DataFolder, EvictionAtTheBudgetsExactBoundary) {
  // Recorded sizes count, not what lies on disk: 524,288,000 in all is within the budget.
  put("old.bin", "o");
  put("mid.bin", "m");
  put("new.bin", "n");
  put("pending/up.bin", "p");
  row("old.bin", "old.bin", "x", 104'857'600, "https://s/old", nullptr, "2026-01-01 00:00:00");
  row("mid.bin", "mid.bin", "x", 1, "https://s/mid", "2026-01-02 00:00:00");
  row("new.bin", "new.bin", "x", 219'430'399, "https://s/new", "2026-01-03 00:00:00");
  row("up", "pending/up.bin", "x", 200'000'000, "", nullptr, "2020-01-01 00:00:00");
  log::Capture capture;
  const auto data_dir = xdg_ / "app.tamri.desktop";
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"mid.bin", "new.bin", "old.bin", "up"}));
  EXPECT_TRUE(capture.records().empty());

  // One byte more: 104,857,601 to free, least recently used first (old by cached_at, then mid).
  row("one.bin", "one.bin", "x", 1, "https://s/one", "2026-02-01 00:00:00");
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"new.bin", "one.bin", "up"}));
  EXPECT_FALSE(fs::exists(files() / "old.bin"));
  EXPECT_FALSE(fs::exists(files() / "mid.bin"));
  EXPECT_TRUE(fs::exists(files() / "pending" / "up.bin"));
  EXPECT_TRUE(capture.contains("file_cache: evicted 104857601 bytes of cached files"));

  // Pending uploads alone above the target: every server copy goes, the uploads stay.
  row("up2", "pending/up2.bin", "x", 400'000'000, "", nullptr);
  file_cache::evict_cached_files(*pool_, data_dir);
  EXPECT_EQ(ids(), (std::vector<std::string>{"up", "up2"}));
}

// A cached file write looks at the total it leaves: over the budget, the least recently used server
// copies go (the one just written is the most recent); at the budget exactly, nothing goes.
TEST_F(DataFolder, AWriteThatTakesTheTotalOverTheBudgetEvicts) {
  const std::pair<std::int64_t, std::vector<std::string>> cases[] = {
      {524'287'995, {"f1.txt", "old.bin"}},  // 524,288,000 with the 5 bytes written: within
      {524'287'996, {"f1.txt"}},             // one byte over
  };
  for (const auto& [planted, left] : cases) {
    auto conn = pool_->get();
    ASSERT_TRUE((*conn)->execute("DELETE FROM cached_files"));
    put("old.bin", "o");
    row("old.bin", "old.bin", "x", planted, "https://s/old", "2026-01-01 00:00:00");
    log::Capture capture;
    EXPECT_EQ(cache("f1", "aGVsbG8="), "ok: null");
    EXPECT_EQ(ids(), left) << planted;
    EXPECT_EQ(fs::exists(files() / "old.bin"), left.size() == 2) << planted;
    EXPECT_EQ(test::slurp(files() / "f1.txt"), "hello");
    EXPECT_EQ(capture.contains("file_cache: evicted " + std::to_string(planted) + " bytes of cached files"),
              left.size() == 1)
        << planted;
  }
}

// The folders of the store may be removed under the program (by hand, or with the whole data folder):
// the next write makes them again, each command its own file in its own folder.
TEST_F(DataFolder, WritesMakeTheFoldersAgainWhenTheyAreGone) {
  int n = 0;
  for (const char* gone : {"files/pending", "files", "files"}) {
    const auto id = std::to_string(n++);
    fs::remove_all(data() / gone);
    EXPECT_EQ(cache("f" + id, "aGVsbG8="), "ok: null");
    EXPECT_EQ(test::slurp(files() / ("f" + id + ".txt")), "hello") << gone;
    EXPECT_TRUE(fs::is_directory(files() / "pending")) << gone;
    fs::remove_all(data() / gone);
    EXPECT_EQ(invoke("save_pending_upload", {{"temp_id", "t" + id},
                                             {"data_base64", "YWJj"},
                                             {"filename", "scan.pdf"},
                                             {"content_type", "application/pdf"}}),
              "ok: null");
    EXPECT_EQ(test::slurp(files() / "pending" / ("t" + id + ".pdf")), "abc") << gone;
    EXPECT_EQ(invoke("read_pending_upload", {{"temp_id", "t" + id}}), R"(ok: "YWJj")") << gone;
  }
}

// clear_local_cache forgets the stored files with their rows: once it has committed, no file of a
// cleared row is left in either folder and the scheme answers 404 for each. One that cannot be removed
// (here a folder in a stored file's place) is logged, and the clearing still answers null.
TEST_F(DataFolder, ClearingRemovesTheFilesItForgetsAndServesNoneOfThem) {
  ASSERT_EQ(cache("f1", "b2xk", "a.png", "image/png"), "ok: null");
  ASSERT_EQ(cache("f2", "b2xk", "b.png", "image/png"), "ok: null");
  ASSERT_EQ(
      invoke(
          "save_pending_upload",
          {{"temp_id", "t1"}, {"data_base64", "YWJj"}, {"filename", "scan.pdf"}, {"content_type", "application/pdf"}}),
      "ok: null");
  for (const char* uri : {"tamri-local://localhost/f1.png", "tamri-local://localhost/t1"}) {
    EXPECT_EQ(std::get<0>(get(uri)), 200) << uri;
  }
  fs::remove(files() / "f2.png");
  fs::create_directories(files() / "f2.png" / "inside");

  log::Capture capture;
  EXPECT_EQ(invoke("clear_local_cache", json::Value::object()), "ok: null");
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(files())) left.push_back(fs::relative(e.path(), files()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f2.png", "f2.png/inside", "pending"}));
  for (const char* uri :
       {"tamri-local://localhost/f1.png", "tamri-local://localhost/f2.png", "tamri-local://localhost/t1"}) {
    EXPECT_EQ(get(uri), std::make_tuple(404, std::string("text/plain"), std::string("not found"))) << uri;
  }
  EXPECT_TRUE(capture.contains("file_cache: failed to remove cleared file " + (files() / "f2.png").string() +
                               ": Is a directory (os error 21)"));
  EXPECT_EQ(invoke("get_file_cache_stats", json::Value::object()),
            R"(ok: {"total_bytes":0,"file_count":0,"max_bytes":524288000})");
}
