// The file commands through the development harness.
#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using tamri::test::run_process;
using tamri::test::UNSET;

namespace {

// Each test gets an empty data folder of its own, and each invoke is a full run of the program on
// it, from start-up to exit. State therefore passes from one invoke to the next only through what
// is on disk. The tests use that: they change the store between runs, then compare the answers,
// the files and the rows.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override { xdg_ = tamri::test::make_temp_dir("tamri-files"); }
  void TearDown() override { fs::remove_all(xdg_); }

  // Passes the lines as standard input, one JSON command per line, and returns the lines of
  // standard output, so answers can be compared in command order. A failing exit code marks the
  // test as failed but does not stop it, which is why callers that index the result with care
  // check its size first.
  std::vector<std::string> invoke(const std::string& lines) {
    auto r = run_process(TAMRI_INVOKE_BIN, lines,
                         {{"XDG_DATA_HOME", xdg_.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}, {"VITE_API_URL", UNSET}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Holds the log of the latest run only; a test that looks into it must do so before its next
    // invoke.
    last_err_ = r.err;
    return r.out_lines();
  }
  fs::path files() const { return xdg_ / "app.tamri.desktop" / "files"; }
  // Opens a new connection at each call. The tests run invoke at least once before this, because
  // start-up makes the data folder and the schema.
  tamri::db::Connection db() const { return *tamri::db::Connection::open(xdg_ / "app.tamri.desktop" / "tamri.db"); }
  // Reads the first column of one row as text, so one EXPECT_EQ serves strings, counts and flags:
  // COUNT(*) of an empty table gives "0". A failed query returns its error message instead, which
  // then shows up in the failed comparison.
  std::string text(const std::string& sql) {
    auto conn = db();
    auto v = conn.query_row(sql, {}, [](const tamri::db::Row& r) -> tamri::Result<std::string> {
      // NULL gets a visible word, so it cannot be mistaken for an empty string.
      if (r.is_null(0)) return std::string("NULL");
      auto t = r.text(0);
      if (t) return t;
      auto i = r.i64(0);
      if (!i) return std::unexpected(i.error());
      return std::to_string(*i);
    });
    return v ? *v : v.error().message;
  }

  fs::path xdg_;
  std::string last_err_;
};

}  // namespace

// One file id cached with two extensions makes two rows, since the row id is the file id plus the
// lower-cased extension: f1 with Photo.JPG gives f1.jpg, and f1 with b.png gives f1.png. A pending
// upload keeps its bare temp id as row id, and only its path takes the extension.
TEST_F(FileCommands, CacheListStatsAndRecache) {
  const auto out = invoke(
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"aGVsbG8=","filename":"Photo.JPG","content_type":"image/jpeg","server_url":"https://s/f1","page_id":"p1"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"","filename":"b.png","content_type":"image/png","server_url":"https://s/f1b"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"YWJj","filename":"scan.PDF","content_type":"application/pdf"}})"
      "\n"
      R"({"cmd":"get_file_cache_stats","args":{}})"
      "\n"
      R"({"cmd":"list_cached_file_urls","args":{}})"
      "\n"
      R"({"cmd":"read_pending_upload","args":{"temp_id":"t1"}})"
      "\n");
  // The sizes are those of the decoded bytes: "hello" is 5, the empty text 0 and "abc" 3, so 8
  // bytes in 3 files. The pending upload counts towards the statistics but is absent from the URL
  // list, as it has no server URL yet.
  const std::vector<std::string> expected = {
      R"({"ok":null})",
      R"({"ok":null})",
      R"({"ok":null})",
      R"({"ok":{"total_bytes":8,"file_count":3,"max_bytes":524288000}})",
      R"({"ok":[{"server_url":"https://s/f1","local_url":"tamri-local://localhost/f1.jpg"},{"server_url":"https://s/f1b","local_url":"tamri-local://localhost/f1.png"}]})",
      R"({"ok":"YWJj"})",
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(tamri::test::slurp(files() / "f1.jpg"), "hello");
  EXPECT_EQ(fs::file_size(files() / "f1.png"), 0u);
  EXPECT_EQ(tamri::test::slurp(files() / "pending" / "t1.pdf"), "abc");
  EXPECT_EQ(text("SELECT local_path || '|' || page_id || '|' || size_bytes FROM cached_files WHERE id = 'f1.jpg'"),
            "f1.jpg|p1|5");
  EXPECT_EQ(text("SELECT last_accessed_at IS NOT NULL FROM cached_files WHERE id = 'f1.jpg'"), "1");
  // The empty part between the two bars is the server URL, stored as an empty string. Were it
  // NULL, the whole concatenation would be NULL in SQLite and text would return "NULL".
  EXPECT_EQ(
      text(
          "SELECT local_path || '|' || server_url || '|' || (last_accessed_at IS NULL) FROM cached_files WHERE id = 't1'"),
      "pending/t1.pdf||1");

  // Saving t1 again under another name replaces the row and leaves the old file on disk.
  invoke(
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"eA==","filename":"scan.png","content_type":"image/png"}})"
      "\n");
  EXPECT_EQ(text("SELECT local_path FROM cached_files WHERE id = 't1'"), "pending/t1.png");
  // This must be checked before another invoke: the sweep at the next start removes files that no
  // row names, and t1.pdf is now such a file. Reading through text is harmless, as it opens the
  // database without starting the program.
  EXPECT_TRUE(fs::exists(files() / "pending" / "t1.pdf"));
  // Write-aside files never stay behind.
  for (const auto& e : fs::recursive_directory_iterator(files())) {
    // A result of 0 from rfind with start position 0 means the name begins with the prefix, and
    // npos means it does not. The walk is recursive, so the pending folder is covered too.
    EXPECT_EQ(e.path().filename().string().rfind(".tamri-partial-", 0), std::string::npos) << e.path();
  }
}

// Texts with JSON escapes (as some encoders write "/") decode as their plain form does.
TEST_F(FileCommands, EscapedTextsDecodeAsTheirPlainForm) {
  const auto out = invoke(
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"aGVs\u0062G8=","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"\/\/\/\/","filename":"b.bin","content_type":"x"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t2","data_base64":"\/\/\/","filename":"b.bin","content_type":"x"}})"
      "\n"
      R"({"cmd":"get_file_cache_stats","args":{}})"
      "\n");
  const std::vector<std::string> expected = {
      R"({"ok":null})",
      R"({"ok":null})",
      R"({"err":"Invalid padding"})",
      R"({"ok":{"total_bytes":8,"file_count":2,"max_bytes":524288000}})",
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(tamri::test::slurp(files() / "f1.png"), "hello");
  EXPECT_EQ(tamri::test::slurp(files() / "pending" / "t1.bin"), "\xff\xff\xff");
  // The recorded size counts decoded bytes: 3, not the 4 base64 symbols or the 8 characters of
  // their escaped form.
  EXPECT_EQ(text("SELECT size_bytes FROM cached_files WHERE id = 't1'"), "3");
}

// Faults in the base64 text, the stored name and the arguments are each answered with their own
// error, and the run goes on to the next line. The checks at the end cover all the commands
// together, so one stray row or file from any of them fails the test.
TEST_F(FileCommands, RejectionsWriteNothing) {
  const auto out = invoke(
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"aGVsbG8","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"aGVs bG8=","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"../evil","data_base64":"","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"a/b","data_base64":"","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"../evil","data_base64":"aGVsbG8","filename":"a.png","content_type":"x","server_url":"u"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"../t1","data_base64":"YW*j","filename":"a.png","content_type":"x"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"","filename":"x.a\\b","content_type":"x"}})"
      "\n"
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"","filename":"x.a/../../b","content_type":"x"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"","filename":"a.png","content_type":"x"}})"
      "\n"
      R"({"cmd":"cache_file_data","args":{"file_id":"f1","data_base64":"","filename":"a.png","content_type":"x","server_url":"u","page_id":3}})"
      "\n"
      R"({"cmd":"read_pending_upload","args":{"temp_id":"nope"}})"
      "\n"
      R"({"cmd":"delete_pending_upload","args":{"temp_id":"nope"}})"
      "\n");
  // Offsets in the symbol errors count from 0: the space (32) in "aGVs bG8=" is at 4, the asterisk
  // (42) in "YW*j" at 2. The extension is what follows the last dot of the filename, so
  // "x.a/../../b" yields "/b" and the stored name "t1./b", refused for its slash. Deleting an
  // unknown upload is no error, while reading one is.
  const std::vector<std::string> expected = {
      R"({"err":"Invalid padding"})",
      R"({"err":"Invalid symbol 32, offset 4."})",
      R"({"err":"invalid stored file name: ../evil.png"})",
      R"({"err":"invalid stored file name: a/b.png"})",
      R"({"err":"Invalid padding"})",  // the text's fault is answered before the name's
      R"({"err":"Invalid symbol 42, offset 2."})",
      R"({"err":"invalid stored file name: t1.a\\b"})",
      R"({"err":"invalid stored file name: t1./b"})",
      R"({"err":"invalid args `server_url` for command `cache_file_data`: command cache_file_data missing required key server_url"})",
      R"({"err":"invalid args `page_id` for command `cache_file_data`: invalid type: integer `3`, expected a string"})",
      R"({"err":"pending file not found: Query returned no rows"})",
      R"({"ok":null})",
  };
  EXPECT_EQ(out, expected);
  EXPECT_EQ(text("SELECT COUNT(*) FROM cached_files"), "0");
  int entries = 0;
  // The walk counts folders as well as files, so a leftover write-aside file would raise the
  // number above 1.
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(files())) ++entries;
  EXPECT_EQ(entries, 1);  // the pending folder only
  // This is where "../evil.png" would land when joined to the files folder.
  EXPECT_FALSE(fs::exists(xdg_ / "app.tamri.desktop" / "evil.png"));
}

TEST_F(FileCommands, PendingUploadLifecycle) {
  invoke(
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t1","data_base64":"YWJj","filename":"a.txt","content_type":"text/plain"}})"
      "\n");
  // The file goes while its row stays. The next run must then report a failed read, not a missing
  // row, and the delete must still succeed and remove the row.
  fs::remove(files() / "pending" / "t1.txt");
  auto out = invoke(R"({"cmd":"read_pending_upload","args":{"temp_id":"t1"}})"
                    "\n"
                    R"({"cmd":"delete_pending_upload","args":{"temp_id":"t1"}})"
                    "\n");
  ASSERT_EQ(out.size(), 2u);
  // The raw string needs the delimiter x because the message itself contains a closing parenthesis
  // followed by a quote, which would end a plain R"( string early.
  EXPECT_EQ(out[0], R"x({"err":"failed to read pending file: No such file or directory (os error 2)"})x");
  EXPECT_EQ(out[1], R"({"ok":null})");
  // A file that is already gone is not logged as a failed removal.
  EXPECT_EQ(last_err_.find("failed to remove pending upload"), std::string::npos);
  EXPECT_EQ(text("SELECT COUNT(*) FROM cached_files"), "0");

  invoke(
      R"({"cmd":"save_pending_upload","args":{"temp_id":"t2","data_base64":"YWJj","filename":"a.txt","content_type":"text/plain"}})"
      "\n");
  // A path read back from the database never leads outside the files folder.
  db().execute("UPDATE cached_files SET local_path = '../tamri.db' WHERE id = 't2'");
  out = invoke(R"({"cmd":"read_pending_upload","args":{"temp_id":"t2"}})"
               "\n"
               R"({"cmd":"delete_pending_upload","args":{"temp_id":"t2"}})"
               "\n");
  EXPECT_EQ(out[0], R"({"err":"failed to read pending file: invalid stored file path: ../tamri.db"})");
  // The delete succeeds although the path is refused; the next check shows that the database file
  // the path pointed at was left alone.
  EXPECT_EQ(out[1], R"({"ok":null})");
  EXPECT_TRUE(fs::exists(xdg_ / "app.tamri.desktop" / "tamri.db"));
  // The upload's own file, which no row named any more, went with the start-up sweep of that run.
  EXPECT_FALSE(fs::exists(files() / "pending" / "t2.txt"));
}

// The rewrite is a plain text replacement inside the stored page content, and its answer is the
// number of pages, not of matches.
TEST_F(FileCommands, RewriteFileUrlsInPages) {
  // A run without commands, only to create the database and its tables before rows are inserted
  // directly.
  invoke("");
  auto conn = db();
  // The content_bytes values are deliberately not the real lengths, so a rewrite that recomputed
  // them would show. Page c has NULL content, which the rewrite must pass over without an error.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, content, content_bytes, dirty) VALUES "
      "('a', 'w', 'u', '', '', '{\"s\":\"tamri-local://localhost/t1 and tamri-local://localhost/t1x\"}', 7, 1),"
      "('b', 'w', 'u', '', '', '{\"s\":\"none\"}', 3, 0),"
      "('c', 'w', 'u', '', '', NULL, 0, 0);"));
  const auto out = invoke(
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"tamri-local://localhost/t1","new_url":"https://s/files/9"}})"
      "\n"
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"https://s/files/9","new_url":"https://s/files/9"}})"
      "\n"
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"absent","new_url":"x"}})"
      "\n"
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"","new_url":"x"}})"
      "\n"
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"none","new_url":"a\"b"}})"
      "\n"
      R"({"cmd":"rewrite_file_urls_in_pages","args":{"old_url":"no\\ne","new_url":"x"}})"
      "\n");
  // Page a holds two matches but counts once. Replacing a URL with itself still counts the page.
  // The quote and the backslash are refused because page content is JSON text, where neither can
  // stand unescaped inside a string; "none" does occur in page b, so only that refusal keeps b
  // unchanged.
  const std::vector<std::string> expected = {
      R"({"ok":1})",
      R"({"ok":1})",
      R"({"ok":0})",
      R"({"err":"old_url must not be empty"})",
      R"({"err":"new_url contains characters that cannot appear in page content"})",
      R"({"err":"old_url contains characters that cannot appear in page content"})",
  };
  EXPECT_EQ(out, expected);
  // The match has no word boundary: t1x begins with the old URL, so it becomes 9x.
  EXPECT_EQ(text("SELECT content FROM pages WHERE id = 'a'"), R"({"s":"https://s/files/9 and https://s/files/9x"})");
  // The two columns are joined as digits: content_bytes 7 and dirty 1, both as inserted, give
  // "71".
  EXPECT_EQ(text("SELECT content_bytes || dirty FROM pages WHERE id = 'a'"), "71");
  EXPECT_EQ(text("SELECT content FROM pages WHERE id = 'b'"), R"({"s":"none"})");
  // The rewrite is local and queues nothing for synchronisation.
  EXPECT_EQ(text("SELECT COUNT(*) FROM sync_queue"), "0");
}
