// The pages area's commands through the development harness: the real setup, dispatcher, argument
// taking and answers, line by line. Timestamps in answers are replaced by <now> (RFC 3339) and
// <sqlnow> (SQLite's datetime('now')) before comparing.
#include <gtest/gtest.h>

#include <regex>

#include "db/db_test_support.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using tamri::test::run_process;
using tamri::test::UNSET;

namespace {

// One line for the harness and the one line it must answer. The expected text is compared after
// times have been replaced, so it holds <now> or <sqlnow> where a time stands.
struct Step {
  std::string input;
  std::string expected;
};

class PagesHarness : public ::testing::Test {
 protected:
  // Each test gets an empty data directory. Several runs within one test share it, so a later run
  // starts the program again on the database the earlier one left.
  void SetUp() override { xdg_ = tamri::test::make_temp_dir("tamri-pages"); }
  void TearDown() override { fs::remove_all(xdg_); }

  // Runs the steps in one harness session and compares every answer line; returns standard error.
  std::string run(const std::vector<Step>& steps) {
    std::string input;
    // The newline ends an invocation, so a step's input must be a single line.
    for (const auto& s : steps) input += s.input + "\n";
    // The update check is switched off and VITE_API_URL is removed, so the surroundings of the
    // test run do not change the outcome.
    const auto r = run_process(
        TAMRI_INVOKE_BIN, input,
        {{"XDG_DATA_HOME", xdg_.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}, {"VITE_API_URL", UNSET}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = r.out_lines();
    // A wrong count is reported but does not stop the test: the loop below goes up to the shorter
    // length, so the answers that did come are still compared.
    EXPECT_EQ(lines.size(), steps.size());
    // Strict on purpose: the offset must be +00:00 and a fraction must have 3, 6 or 9 digits. A
    // time in another form, such as one ending in Z, is not replaced and makes the comparison
    // fail. Static, so it is compiled once.
    static const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    // A space stands between date and time where RFC 3339 has a T, so neither pattern can match
    // the other's times, and a test can tell which clock wrote a value.
    static const std::regex sqlite_now(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < std::min(lines.size(), steps.size()); ++i) {
      std::string line = std::regex_replace(lines[i], rfc3339, "<now>");
      line = std::regex_replace(line, sqlite_now, "<sqlnow>");
      EXPECT_EQ(line, steps[i].expected) << steps[i].input;
    }
    // Log lines go to standard error, apart from the answers, so a test can search them
    // separately.
    return r.err;
  }

  // Opens the database file the program itself made, so call it after a run: the file and its
  // tables exist by then, and the harness process has ended.
  tamri::db::Connection db() { return tamri::db::testing::open_or_die(xdg_ / "app.tamri.desktop" / "tamri.db"); }

  fs::path xdg_;
};

// The arguments go in as raw JSON text without any check, which lets a test send wrong types and
// even broken JSON.
std::string cmd(const std::string& name, const std::string& args) {
  return R"({"cmd":")" + name + R"(","args":)" + args + "}";
}

// The reason is pasted into a JSON string, so quotes in it must come already escaped: callers
// write string \"x\" in a raw literal.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return R"({"err":"invalid args `)" + key + "` for command `" + command + "`: " + reason + "\"}";
}

// The fields from page_type on, with the defaults a page gets when it was sent without them. The
// updated_at is fixed, so this fits only pages cached with "U1".
const std::string PAGE_TAIL =
    R"("page_type":"document","page_width":"lg","page_font":"default","created_by":"","created_at":"",)"
    R"("updated_at":"U1","locked_by":null,"locked_at":null,"locked_by_name":null)";

}  // namespace

// The steps run in one session and build on each other. Refused calls sit between successful ones,
// so the later listings also show that they stored nothing: p9 is valid, but p8 in the same list
// lacks its workspace, and neither appears.
TEST_F(PagesHarness, CachedPagesAndSearch) {
  // Keys are out of order and most fields are missing. The answer has the content's keys sorted,
  // position 2 as 2.0 and the defaults filled in.
  const std::string p1 =
      R"({"id":"p1","workspace_id":"w","title":"Émile","content":{"b":1,"a":[true,null]},"position":2,"updated_at":"U1"})";
  const std::string p1_out =
      R"({"id":"p1","workspace_id":"w","parent_id":null,"title":"Émile","icon":"","cover_image":"",)"
      R"("content":{"a":[true,null],"b":1},"position":2.0,)" +
      PAGE_TAIL + R"(,"has_collab_doc":false})";
  // This page is sent as an array, its values taken in field order. Its null content is answered
  // as {}, yet it counts 0 bytes in the summaries, so it is not content held in the cache.
  const std::string p2_out =
      R"({"id":"p2","workspace_id":"w","parent_id":null,"title":"abc","icon":"i","cover_image":"",)"
      R"("content":{},"position":1.0,)" +
      PAGE_TAIL + R"(,"has_collab_doc":true})";
  // Pages come back by position, p2 at 1.0 before p1 at 2.0. Search ignores case beyond ASCII, so
  // "émile" finds "Émile", and it matches inside a word. The stored content
  // {"a":[true,null],"b":1} is 23 bytes, which leaves 52428800 - 23 = 52428777 of headroom. The
  // list given to cache_page_meta is the whole workspace: p2 is not in it and goes, while p1 gets
  // the title M and keeps its content.
  run({
      {cmd("get_cached_page", R"({"page_id":"p1"})"), R"({"err":"Query returned no rows"})"},
      {cmd("get_cached_page", R"({"pageId":"p1"})"),
       invalid("page_id", "get_cached_page", "command get_cached_page missing required key page_id")},
      {cmd("get_cached_pages", R"({"workspace_id":"w"})"), R"({"ok":[]})"},
      {cmd("cache_page", R"({"page":"x"})"),
       invalid("page", "cache_page", R"(invalid type: string \"x\", expected struct PageRecord)")},
      {cmd("cache_page", R"({"page":{"id":"p1"}})"), invalid("page", "cache_page", "missing field `workspace_id`")},
      {cmd("cache_page", R"({"page":)" + p1 + "}"), R"({"ok":[]})"},
      {cmd("get_cached_page", R"({"page_id":"p1"})"), R"({"ok":)" + p1_out + "}"},
      {cmd("cache_pages", R"({"workspace_id":"w","pages":{}})"),
       invalid("pages", "cache_pages", "invalid type: map, expected a sequence")},
      {cmd("cache_pages", R"({"workspace_id":"w","pages":[{"id":"p9","workspace_id":"w"},{"id":"p8"}]})"),
       invalid("pages", "cache_pages", "missing field `workspace_id`")},
      {cmd("cache_pages", R"({"pages":[]})"),
       invalid("workspace_id", "cache_pages", "command cache_pages missing required key workspace_id")},
      {cmd("cache_pages",
           R"({"workspace_id":"w","pages":[)" + p1 +
               R"(,["p2","w",null,"abc","i","",null,1,"document","lg","default","","","U1",null,null,null,true]]})"),
       R"({"ok":[]})"},
      {cmd("get_cached_pages", R"({"workspace_id":"w"})"), R"({"ok":[)" + p2_out + "," + p1_out + "]}"},
      {cmd("get_cached_page_summaries", R"({"workspace_id":"w"})"),
       R"({"ok":[{"id":"p2","workspace_id":"w","parent_id":null,"title":"abc","icon":"i","cover_image":"","position":1.0,)" +
           PAGE_TAIL +
           R"(,"content_bytes":0,"has_collab_doc":true},{"id":"p1","workspace_id":"w","parent_id":null,)"
           R"("title":"Émile","icon":"","cover_image":"","position":2.0,)" +
           PAGE_TAIL + R"(,"content_bytes":23,"has_collab_doc":false}]})"},
      {cmd("search_cached_pages", R"({"workspace_id":"w","query":"émile"})"),
       R"({"ok":[{"id":"p1","workspace_id":"w","title":"Émile","icon":"","headline":"","rank":0.0}]})"},
      {cmd("search_cached_pages", R"({"workspace_id":"w","query":"B"})"),
       R"({"ok":[{"id":"p2","workspace_id":"w","title":"abc","icon":"i","headline":"","rank":0.0}]})"},
      {cmd("search_cached_pages", R"({"workspace_id":"w"})"),
       invalid("query", "search_cached_pages", "command search_cached_pages missing required key query")},
      {cmd("cache_page_meta", R"({"workspace_id":"w","summaries":null})"),
       invalid("summaries", "cache_page_meta", "invalid type: null, expected a sequence")},
      {cmd("cache_page_meta",
           R"({"workspace_id":"w","summaries":[{"id":"p1","workspace_id":"w","content_bytes":1.5}]})"),
       invalid("summaries", "cache_page_meta", "invalid type: floating point `1.5`, expected i64")},
      {cmd("cache_page_meta",
           R"({"workspace_id":"w","summaries":[{"id":"p1","workspace_id":"w","title":"M","updated_at":"U1"}]})"),
       R"({"ok":null})"},
      {cmd("get_page_cache_stats", "{}"),
       R"({"ok":{"total_bytes":23,"max_bytes":52428800,"page_count":1,"cached_count":1}})"},
      {cmd("get_page_cache_headroom", R"({"ignored":1})"), R"({"ok":52428777})"},
      {cmd("evict_page_cache", "{}"), R"({"ok":[]})"},
      {R"({"cmd":"get_cached_page","bytes":"p1"})",
       invalid("page_id", "get_cached_page",
               "command get_cached_page expected a value for key page_id but the IPC call used a bytes payload")},
  });
  auto conn = db();
  // There is no WHERE, as one page is left. In SQLite, joining with a NULL gives NULL, so the text
  // also shows that cached_for is still set after the new title arrived.
  EXPECT_EQ(tamri::db::testing::query_text(conn, "SELECT title || cached_for || content FROM pages"),
            R"(MU1{"a":[true,null],"b":1})");
}

// Sizes are only recorded numbers here, which lets a page fill the 50 MiB budget without 50 MiB of
// data. Negative sizes are refused, 5.0 is not taken as an integer, and recording a size for an
// unknown page is no error.
TEST_F(PagesHarness, BudgetViewsAndPrefetchBookkeeping) {
  // The recorded 52428700 + 101 bytes are one over the budget, and headroom answers 0 rather than
  // -1. Caching small then evicts small itself, because big was viewed last and is spared. Once a
  // different page is viewed, big loses that protection and the next eviction takes it. Evicted
  // pages keep their rows: the last step counts two pages, none of them cached. The two failures
  // on big add up to two attempts.
  const std::string err = run({
      {cmd("cache_page", R"({"page":{"id":"big","workspace_id":"w","updated_at":"U"}})"), R"({"ok":[]})"},
      {cmd("record_yjs_state_bytes", R"({"page_id":"big","bytes":-1})"), R"({"err":"bytes must not be negative"})"},
      {cmd("record_yjs_state_bytes", R"({"page_id":"big","bytes":5.0})"),
       invalid("bytes", "record_yjs_state_bytes", "invalid type: floating point `5.0`, expected i64")},
      {cmd("record_db_bytes", R"({"page_id":"big","bytes":"5"})"),
       invalid("bytes", "record_db_bytes", R"(invalid type: string \"5\", expected i64)")},
      {cmd("record_yjs_state_bytes", R"({"page_id":"big","bytes":52428700,"other":1})"), R"({"ok":null})"},
      {cmd("record_db_bytes", R"({"page_id":"big","bytes":101})"), R"({"ok":null})"},
      {cmd("record_db_bytes", R"({"page_id":"missing","bytes":0})"), R"({"ok":null})"},
      {cmd("get_page_cache_headroom", "{}"), R"({"ok":0})"},
      {cmd("mark_page_viewed", R"({"page_id":""})"), R"({"err":"page_id is required"})"},
      {cmd("mark_page_viewed", R"({"page_id":"big"})"), R"({"ok":null})"},
      // The open page is spared; the new page, never viewed, goes.
      {cmd("cache_page", R"({"page":{"id":"small","workspace_id":"w","updated_at":"U","content":"abc"}})"),
       R"({"ok":["small"]})"},
      {cmd("mark_page_viewed", R"({"page_id":"not-cached"})"), R"({"ok":null})"},
      {cmd("evict_page_cache", "{}"), R"({"ok":["big"]})"},
      {cmd("record_prefetch_failure", R"({"page_id":"big","error":"HTTP 503"})"), R"({"ok":null})"},
      {cmd("record_prefetch_failure", R"({"page_id":"big","error":"offline"})"), R"({"ok":null})"},
      {cmd("get_prefetch_candidates", R"({"workspace_id":"w"})"),
       R"({"ok":[{"id":"big","has_content":false,"content_bytes":0,"yjs_state_bytes":0,"db_bytes":0,"cached_for":null,)"
       R"("last_viewed_at":"<sqlnow>","page_type":"document","dirty":false,"prefetch_attempts":2,"prefetch_failed_at":"<sqlnow>"},)"
       R"({"id":"small","has_content":false,"content_bytes":0,"yjs_state_bytes":0,"db_bytes":0,"cached_for":null,)"
       R"("last_viewed_at":null,"page_type":"document","dirty":false,"prefetch_attempts":0,"prefetch_failed_at":null}]})"},
      {cmd("get_prefetch_candidates", R"({"workspace_id":"none"})"), R"({"ok":[]})"},
      {cmd("get_page_cache_stats", "{}"),
       R"({"ok":{"total_bytes":0,"max_bytes":52428800,"page_count":2,"cached_count":0}})"},
  });
  // The five bytes are the stored text of the content, the string abc with its quotes.
  EXPECT_NE(err.find("[INFO][tamri_desktop_lib::page_cache] page_cache: evicted 1 pages, freeing 5 bytes\n"),
            std::string::npos)
      << err;
  // All that was recorded for big is freed, 52428700 + 101 bytes, though it had no content of its
  // own.
  EXPECT_NE(err.find("[INFO][tamri_desktop_lib::page_cache] page_cache: evicted 1 pages, freeing 52428801 bytes\n"),
            std::string::npos);
  // The failure is logged with its reason, in addition to being counted in the page's row.
  EXPECT_NE(err.find("[WARN][tamri_desktop_lib::commands::pages] page_cache: prefetch of big failed: HTTP 503\n"),
            std::string::npos);
}

// Local edits answer the page as it is stored and queue the change for the server in the same
// call. The order of the queue is the order of the edits, so the last check depends on the order
// of these steps.
TEST_F(PagesHarness, LocalPageEditsAnswerTheStoredPage) {
  // The times come from the program's clock, in RFC 3339 form. The content of a new page is an
  // empty object.
  const std::string created =
      R"({"id":"n","workspace_id":"w","parent_id":null,"title":"T","icon":"🙂","cover_image":"","content":{},"position":0.0,)"
      R"("page_type":"document","page_width":"lg","page_font":"default","created_by":"me","created_at":"<now>",)"
      R"("updated_at":"<now>","locked_by":null,"locked_at":null,"locked_by_name":null,"has_collab_doc":false})";
  // Both updates below must give this text. The second one sends content only, so title and
  // position have to keep the values that the first one set.
  const std::string updated =
      R"({"id":"n","workspace_id":"w","parent_id":null,"title":"T2","icon":"🙂","cover_image":"","content":{"a":1,"b":2},)"
      R"("position":1.5,"page_type":"document","page_width":"lg","page_font":"default","created_by":"me","created_at":"<now>",)"
      R"("updated_at":"<now>","locked_by":null,"locked_at":null,"locked_by_name":null,"has_collab_doc":false})";
  // A missing parent_id is accepted, so the second step complains about created_by; a parent_id of
  // the wrong type is an error. Updating an unknown page fails, whereas deleting one succeeds and
  // is still queued.
  run({
      {cmd("create_page_locally",
           R"({"page_id":"n","workspace_id":"w","title":"T","icon":"🙂","parent_id":7,"created_by":"me"})"),
       invalid("parent_id", "create_page_locally", "invalid type: integer `7`, expected a string")},
      {cmd("create_page_locally", R"({"page_id":"n","workspace_id":"w","title":"T","icon":"🙂"})"),
       invalid("created_by", "create_page_locally", "command create_page_locally missing required key created_by")},
      {cmd("create_page_locally",
           R"({"page_id":"n","workspace_id":"w","title":"T","icon":"🙂","parent_id":null,"created_by":"me"})"),
       R"({"ok":)" + created + "}"},
      {cmd("update_page_locally", R"({"page_id":"n","params":{"position":"x"}})"),
       invalid("params", "update_page_locally", R"(invalid type: string \"x\", expected f64)")},
      {cmd("update_page_locally", R"({"page_id":"n","params":{"title":"T2","position":1.5,"content":{"b":2,"a":1}}})"),
       R"({"ok":)" + updated + "}"},
      {cmd("update_page_locally", R"({"page_id":"n","params":{"content":{"b":2,"a":1}}})"),
       R"({"ok":)" + updated + "}"},
      {cmd("update_page_locally", R"({"page_id":"gone","params":{"title":"x"}})"),
       R"({"err":"Query returned no rows"})"},
      {cmd("delete_page_locally", R"({"page_id":"gone"})"), R"({"ok":null})"},
      {cmd("delete_page_locally", R"({"page_id":"n"})"), R"({"ok":null})"},
      {cmd("get_cached_page", R"({"page_id":"n"})"), R"({"err":"Query returned no rows"})"},
  });
  auto conn = db();
  // Rejected calls leave no entry. The first update is queued without its content and the
  // content-only update is not queued at all, so updatePage occurs once. The payload of createPage
  // has neither the creator nor the id, which is in entity_id.
  EXPECT_EQ(tamri::db::testing::query_texts(
                conn, "SELECT operation || ' ' || entity_id || ' ' || payload FROM sync_queue ORDER BY id"),
            (std::vector<std::string>{R"(createPage n {"icon":"🙂","parent_id":null,"title":"T","workspace_id":"w"})",
                                      R"(updatePage n {"position":1.5,"title":"T2"})", "deletePage gone {}",
                                      "deletePage n {}"}));
}

// The three kinds of record follow the same rules when taken in: unknown keys are ignored, and a
// missing optional field gets its default, but null for a string is an error and not a default.
TEST_F(PagesHarness, WorkspacesUserAndFavorites) {
  // Workspaces are sorted by name with capitals first, so Zed stands before alpha. cache_workspace
  // adds to the list instead of replacing it. The user's times are accepted but come back empty. A
  // favorites list with a repeated id is refused as a whole. An array may be shorter than the
  // record: f0 gets defaults after its position. A favorite added locally ignores the position and
  // time it was sent with: it goes after the last one, 2.5 + 1 = 3.5.
  run({
      {cmd("get_cached_workspaces", "{}"), R"({"ok":[]})"},
      {cmd("cache_workspaces", R"({"workspaces":{"id":"w"}})"),
       invalid("workspaces", "cache_workspaces", "invalid type: map, expected a sequence")},
      {cmd("cache_workspaces", R"({"workspaces":[{"id":"a"},{"id":"b"},{"name":"x"}]})"),
       invalid("workspaces", "cache_workspaces", "missing field `id`")},
      {cmd("cache_workspaces", R"({"workspaces":[{"id":"a","name":"alpha"},["z","Zed","s","o","r","c","u"]]})"),
       R"({"ok":null})"},
      {cmd("cache_workspace", R"({"workspace":{"id":"b","name":null}})"),
       invalid("workspace", "cache_workspace", "invalid type: null, expected a string")},
      {cmd("cache_workspace", R"({"workspace":{"id":"b","name":"beta","extra":true}})"), R"({"ok":null})"},
      {cmd("get_cached_workspaces", "{}"),
       R"({"ok":[{"id":"z","name":"Zed","slug":"s","owner_id":"o","role":"r","created_at":"c","updated_at":"u"},)"
       R"({"id":"a","name":"alpha","slug":"","owner_id":"","role":"","created_at":"","updated_at":""},)"
       R"({"id":"b","name":"beta","slug":"","owner_id":"","role":"","created_at":"","updated_at":""}]})"},
      {cmd("get_cached_workspace", R"({"workspace_id":"a"})"),
       R"({"ok":{"id":"a","name":"alpha","slug":"","owner_id":"","role":"","created_at":"","updated_at":""}})"},
      {cmd("get_cached_workspace", R"({"workspace_id":""})"), R"({"err":"Query returned no rows"})"},
      {cmd("get_cached_user", "{}"), R"({"err":"Query returned no rows"})"},
      {cmd("cache_user", R"({"user":{"id":"u","is_admin":1}})"),
       invalid("user", "cache_user", "invalid type: integer `1`, expected a boolean")},
      {cmd("cache_user",
           R"({"user":{"id":"u","email":"e@x","name":"N","is_admin":true,"created_at":"c","updated_at":"u"}})"),
       R"({"ok":null})"},
      {cmd("get_cached_user", "{}"),
       R"({"ok":{"id":"u","email":"e@x","name":"N","is_admin":true,"created_at":"","updated_at":""}})"},
      {cmd("cache_favorites", R"({"favorites":[{"id":"f1","page_id":"p1","position":2.5},{"id":"f2"}]})"),
       invalid("favorites", "cache_favorites", "missing field `page_id`")},
      {cmd("cache_favorites",
           R"({"favorites":[{"id":"f1","page_id":"p1","position":2.5},{"id":"f1","page_id":"p2"}]})"),
       R"({"err":"UNIQUE constraint failed: favorites.id"})"},
      {cmd("cache_favorites", R"({"favorites":[{"id":"f1","page_id":"p1","position":2.5},["f0","u","p0",1]]})"),
       R"({"ok":null})"},
      {cmd("add_favorite_locally", R"({"favorite":{"id":"f3","page_id":"p3","position":"1"}})"),
       invalid("favorite", "add_favorite_locally", R"(invalid type: string \"1\", expected f64)")},
      {cmd("add_favorite_locally",
           R"({"favorite":{"id":"f3","page_id":"p3","page_title":"Three","position":0,"created_at":"x"}})"),
       R"({"ok":{"id":"f3","user_id":"","page_id":"p3","position":3.5,"page_title":"Three","page_icon":"",)"
       R"("page_type":"document","page_workspace_id":"","created_at":"<now>"}})"},
      {cmd("get_cached_favorites", "{}"),
       R"({"ok":[{"id":"f0","user_id":"u","page_id":"p0","position":1.0,"page_title":"","page_icon":"","page_type":"document",)"
       R"("page_workspace_id":"","created_at":""},{"id":"f1","user_id":"","page_id":"p1","position":2.5,"page_title":"",)"
       R"("page_icon":"","page_type":"document","page_workspace_id":"","created_at":""},{"id":"f3","user_id":"","page_id":"p3",)"
       R"("position":3.5,"page_title":"Three","page_icon":"","page_type":"document","page_workspace_id":"","created_at":"<now>"}]})"},
      {cmd("remove_favorite_locally", R"({"page_id":"p1"})"), R"({"ok":null})"},
      {cmd("remove_favorite_locally", R"({"page_id":""})"), R"({"ok":null})"},
      {cmd("remove_favorite_locally", "{}"),
       invalid("page_id", "remove_favorite_locally", "command remove_favorite_locally missing required key page_id")},
  });
  auto conn = db();
  // Only the local edits are queued; lists that were cached are not. The removal looks up the
  // favorite's id, f1, from its page. Without a match the entry is still written with an empty id,
  // hence the two spaces in the last text.
  EXPECT_EQ(tamri::db::testing::query_texts(
                conn, "SELECT operation || ' ' || entity_id || ' ' || payload FROM sync_queue ORDER BY id"),
            (std::vector<std::string>{R"(addFavorite f3 {"page_id":"p3"})", R"(removeFavorite f1 {"page_id":"p1"})",
                                      R"(removeFavorite  {"page_id":""})"}));
}

// Checks that a local edit and its queue entry are stored together or not at all, by making the
// insert into the queue fail.
TEST_F(PagesHarness, AFailingStatementRejectsWithItsMessageAndLeavesNothing) {
  // This first run is there to create the database and its tables, which the statements below
  // need. The full headroom shows that the cache is empty.
  run({{cmd("get_page_cache_headroom", "{}"), R"({"ok":52428800})"}});
  {
    auto conn = db();
    // The trigger stays in the file, so it also acts on the next run's program. The page is
    // inserted directly, with spaces and unsorted keys that the commands would not have written.
    ASSERT_TRUE(
        conn.execute_batch("CREATE TRIGGER boom BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'boom'); END;"
                           "INSERT INTO pages (id, workspace_id, title, content, created_by, created_at, updated_at) "
                           "VALUES ('old', 'w', 'Old', '{ \"b\" : 1, \"a\" : [ 2 ] }', 'u', '', '');"));
  }
  // Each edit reaches the queue insert and answers the trigger's message. Removing a favorite that
  // does not exist fails as well, because that removal would be queued too.
  run({
      {cmd("create_page_locally", R"({"page_id":"n","workspace_id":"w","title":"T","icon":"","created_by":"me"})"),
       R"({"err":"boom"})"},
      {cmd("update_page_locally", R"({"page_id":"old","params":{"title":"New"}})"), R"({"err":"boom"})"},
      {cmd("delete_page_locally", R"({"page_id":"old"})"), R"({"err":"boom"})"},
      {cmd("add_favorite_locally", R"({"favorite":{"id":"f","page_id":"old"}})"), R"({"err":"boom"})"},
      {cmd("remove_favorite_locally", R"({"page_id":"old"})"), R"({"err":"boom"})"},
      // Stored text written by another hand comes back compact, keys in order.
      {cmd("get_cached_pages", R"({"workspace_id":"w"})"),
       R"({"ok":[{"id":"old","workspace_id":"w","parent_id":null,"title":"Old","icon":"","cover_image":"",)"
       R"("content":{"a":[2],"b":1},"position":0.0,"page_type":"document","page_width":"lg","page_font":"default",)"
       R"("created_by":"u","created_at":"","updated_at":"","locked_by":null,"locked_at":null,"locked_by_name":null,)"
       R"("has_collab_doc":false}]})"},
  });
  auto conn = db();
  // One page in one text: its id is old, its title still Old and its dirty flag 0. A stored page n
  // would add a second part after a comma, and a completed delete would leave no text.
  EXPECT_EQ(tamri::db::testing::query_text(conn, "SELECT group_concat(id || title || dirty) FROM pages"), "oldOld0");
  EXPECT_EQ(tamri::db::testing::query_i64(conn, "SELECT COUNT(*) FROM sync_queue"), 0);
  // The favorite must be gone again too, although its own table has no trigger that could have
  // stopped it.
  EXPECT_EQ(tamri::db::testing::query_i64(conn, "SELECT COUNT(*) FROM favorites"), 0);
}

// Content as the editor sends it (keys in the editor's order, escapes, numbers in JavaScript's form) is
// stored in stored form, each page's content written as the page is stored; content_bytes counts the
// stored text. Content that is not JSON refuses the whole line, as a line that does not parse is refused,
// even when a statement fails before that content is reached.
TEST_F(PagesHarness, ContentIsStoredInStoredFormAndContentThatIsNotJsonRefusesTheLine) {
  // The same answer as for a line that cannot be parsed. It names no argument, unlike the refusals
  // of wrong types.
  const std::string refused = R"({"err":"invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}"})";
  const std::string doc =
      R"({"type":"doc","content":[{"type":"heading","attrs":{"textAlign":null,"level":2},"content":[{"type":"text","text":"Réunion 会议 🚀"}]},)"
      R"({"type":"paragraph","content":[{"type":"text","marks":[{"type":"link","attrs":{"href":"https://x.fr","target":"_blank"}}],"text":"\u00e9\/\"q\"\n"}]},)"
      R"({"type":"image","attrs":{"src":"https://f/x.png","width":640,"height":480.5,"scale":1E2}}]})";
  const std::string stored =
      R"({"content":[{"attrs":{"level":2,"textAlign":null},"content":[{"text":"Réunion 会议 🚀","type":"text"}],"type":"heading"},)"
      R"({"content":[{"marks":[{"attrs":{"href":"https://x.fr","target":"_blank"},"type":"link"}],"text":"é/\"q\"\n","type":"text"}],"type":"paragraph"},)"
      R"({"attrs":{"height":480.5,"scale":100.0,"src":"https://f/x.png","width":640},"type":"image"}],"type":"doc"})";
  // The content is inserted as raw text, so a page can carry content that is not JSON within an
  // otherwise valid line.
  auto page = [](const std::string& id, const std::string& content) {
    return R"({"id":")" + id + R"(","workspace_id":"w","content":)" + content + R"(,"updated_at":"U1"})";
  };
  auto answer = [](const std::string& id, const std::string& content) {
    return R"({"ok":{"id":")" + id +
           R"(","workspace_id":"w","parent_id":null,"title":"","icon":"","cover_image":"","content":)" + content +
           R"(,"position":0.0,)" + PAGE_TAIL + R"(,"has_collab_doc":false}})";
  };
  // The second page's content shrinks to {"a":[],"b":1}, 14 bytes, hence the 14 added to the
  // total. In the refused list p3 is fine and comes first, yet it must not be stored. The last
  // step shows that refusing a new version of p1 leaves the old one in place.
  run({
      {cmd("cache_pages", R"({"workspace_id":"w","pages":[)" + page("p1", doc) + "," +
                              page("p2", R"({ "b" : 1 , "a" : [ ] })") + "]}"),
       R"({"ok":[]})"},
      {cmd("get_cached_page", R"({"page_id":"p1"})"), answer("p1", stored)},
      {cmd("get_cached_page", R"({"page_id":"p2"})"), answer("p2", R"({"a":[],"b":1})")},
      {cmd("get_page_cache_stats", "{}"), R"({"ok":{"total_bytes":)" + std::to_string(stored.size() + 14) +
                                              R"(,"max_bytes":52428800,"page_count":2,"cached_count":2}})"},
      // Not JSON in the second page: nothing changes.
      {cmd("cache_pages",
           R"({"workspace_id":"w","pages":[)" + page("p3", "{}") + "," + page("p4", R"({"a":1 "b":2})") + "]}"),
       refused},
      {cmd("cache_page", R"({"page":)" + page("p1", R"({"type":"doc","content":[1,]})") + "}"), refused},
      {cmd("get_cached_page", R"({"page_id":"p1"})"), answer("p1", stored)},
  });
  {
    auto conn = db();
    // Fails for the id x alone, so one list can mix a page whose insert fails with others that
    // would be stored.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TRIGGER boom BEFORE INSERT ON pages WHEN NEW.id = 'x' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  }
  // Broken content takes precedence over a failed statement, wherever it stands in the list. With
  // valid content the same list answers boom, which shows that the statement really fails. The
  // last two steps make the same comparison with a single page.
  run({
      // The first page fails; the second page's content still refuses the line.
      {cmd("cache_pages", R"({"workspace_id":"w","pages":[)" + page("x", "{}") + "," + page("p5", "[tru]") + "]}"),
       refused},
      {cmd("cache_pages", R"({"workspace_id":"w","pages":[)" + page("x", "{}") + "," + page("p5", "[true]") + "]}"),
       R"({"err":"boom"})"},
      {cmd("cache_page", R"({"page":)" + page("x", R"({"b":1,"a":2})") + "}"), R"({"err":"boom"})"},
      {cmd("cache_page", R"({"page":)" + page("x", R"({"b":1,"a":})") + "}"), refused},
  });
  auto conn = db();
  // Only the first two pages are there: p3 and p5, both valid, came in lists that failed and were
  // not kept.
  EXPECT_EQ(tamri::db::testing::query_text(conn, "SELECT group_concat(id || ':' || content_bytes, ',') FROM pages"),
            "p1:" + std::to_string(stored.size()) + ",p2:14");
  // Read straight from the table, because an answer could have been put in stored form only when
  // it was read.
  EXPECT_EQ(tamri::db::testing::query_text(conn, "SELECT content FROM pages WHERE id = 'p1'"), stored);
}

// A long list is stored the same way, each page's content put in stored form a few pages ahead of its
// store: every page's content in stored form, or, when any content is not JSON, nothing, whether or
// not a statement fails first.
TEST_F(PagesHarness, ALongListStoresEveryContentInStoredFormOrNothing) {
  const std::string refused = R"({"err":"invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}"})";
  // Enough pages for bad content to stand well behind the pages that are stored first.
  constexpr int PAGES = 24;
  auto doc = [](int i) {
    return R"({"type":"doc","content":[{"type":"paragraph","attrs":{"n":)" + std::to_string(i) +
           R"(},"content":[{"type":"text","marks":[{"type":"bold"}],"text":"Zürich \u00e9 )" + std::to_string(i) +
           R"("}]}]})";
  };
  auto stored = [](int i) {
    return R"({"content":[{"attrs":{"n":)" + std::to_string(i) +
           R"(},"content":[{"marks":[{"type":"bold"}],"text":"Zürich é )" + std::to_string(i) +
           R"(","type":"text"}],"type":"paragraph"}],"type":"doc"})";
  };
  // The list of PAGES pages, page `bad` (if any) with content that is not JSON.
  auto list = [&](int bad) {
    std::string out = R"({"workspace_id":"w","pages":[)";
    for (int i = 0; i < PAGES; ++i) {
      if (i > 0) out += ',';
      // No page has the number -1, so list(-1) gives a list in which all contents are valid.
      out += R"({"id":"p)" + std::to_string(i) + R"(","workspace_id":"w","content":)" +
             (i == bad ? std::string(R"({"type":"doc","content":[1,]})") : doc(i)) + R"(,"updated_at":"U1"})";
    }
    return out + "]}";
  };
  auto contents = [&] {
    auto conn = db();
    // The order is by the number in the id; by text, p10 would come before p2. A new connection is
    // opened for each reading, after the run has ended.
    return tamri::db::testing::query_text(conn,
                                          "SELECT group_concat(content, '|') FROM (SELECT content FROM pages "
                                          "ORDER BY CAST(substr(id, 2) AS INTEGER))");
  };
  std::string expected;
  for (int i = 0; i < PAGES; ++i) expected += (i > 0 ? "|" : "") + stored(i);

  run({{cmd("cache_pages", list(-1)), R"({"ok":[]})"}});
  EXPECT_EQ(contents(), expected);
  // The broken content is once near the end, at page 21, and once at the very first page.
  run({
      {cmd("cache_pages", list(PAGES - 3)), refused},
      {cmd("cache_pages", list(0)), refused},
  });
  EXPECT_EQ(contents(), expected);
  {
    auto conn = db();
    // Page p1 comes early in the list, so the insert fails long before the content of the later
    // pages is needed.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TRIGGER boom BEFORE INSERT ON pages WHEN NEW.id = 'p1' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
    // With p1 removed, a failed run that kept any of it would show up as a page that has come
    // back.
    ASSERT_TRUE(conn.execute_batch("DELETE FROM pages WHERE id = 'p1'"));
  }
  // In the first list the insert of p1 fails while the broken content is in the last page, and the
  // line is still refused. The second list is valid, so the statement's own message is the answer.
  run({
      {cmd("cache_pages", list(PAGES - 1)), refused},
      {cmd("cache_pages", list(-1)), R"({"err":"boom"})"},
  });
  // Takes out the content of p1 and one separator. The search cannot hit page 10 instead, because
  // the number in the attribute is followed directly by a closing brace.
  expected.erase(expected.find(stored(1)), stored(1).size() + 1);
  EXPECT_EQ(contents(), expected);
}
