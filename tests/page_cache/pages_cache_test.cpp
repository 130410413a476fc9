// Server copies of pages in the local cache: upserts, replacements, reads and the title search, over
// a real database file.
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "page_cache/page_edits.hpp"
#include "page_cache/page_search.hpp"
#include "page_cache/pages.hpp"
#include "support/pages_db.hpp"

using namespace tamri;
using namespace tamri::page_cache;
using tamri::test::page_from;

namespace {

// Drives the page cache through its public calls and then looks at the rows with plain SQL, so
// both the answers and the stored state are checked. Pages arrive as full copies, one at a time or
// as a whole workspace, or as summaries without content; tests then edit, evict, list or search
// them. Two rules run through the cases: a locally edited row is not touched by server copies or
// eviction, and a failed write leaves the table as it was. The lower-casing tests need no
// database, but title search depends on what they check.
class PageCache : public tamri::test::PagesDb {
 protected:
  // Stores pages given as JSON record texts through the cache_pages body.
  Result<std::vector<std::string>> replace(const std::string& workspace, const std::vector<std::string>& records,
                                           page_cache::PageCacheBudget budget = {}) {
    std::vector<PageRecord> pages;
    // Both results are dereferenced directly, so the texts passed in must be valid page records.
    for (const auto& r : records) pages.push_back(*read_page_record(*json::parse(r)));
    return replace_cached_pages(*pool_, active_, workspace, pages, budget);
  }

  // Stores a single page without naming a workspace to replace, so other pages are not deleted as
  // unlisted.
  Result<std::vector<std::string>> cache_one(const std::string& record, page_cache::PageCacheBudget budget = {}) {
    return cache_page(*pool_, active_, *read_page_record(*json::parse(record)), budget);
  }

  std::string row(const std::string& id) {
    // In SQL, joining anything with NULL gives NULL, so the columns that may be NULL are replaced
    // by a word first. The parts are title, content, size, cached_for, server_updated_at and
    // dirty. The id is pasted into the statement and must not contain a quote.
    return text(
        "SELECT title || '|' || COALESCE(content, 'NULL') || '|' || content_bytes || '|' || "
        "COALESCE(cached_for, 'NULL') || '|' || COALESCE(server_updated_at, 'NULL') || '|' || dirty FROM pages "
        "WHERE id = '" +
        id + "'");
  }
};

}  // namespace

TEST_F(PageCache, FullCopiesStoreCompactContentAndItsSize) {
  ASSERT_TRUE(
      cache_one(R"({"id":"p","workspace_id":"w","title":"T","updated_at":"U1","content":{"b":1,"a":[true,null]}})"));
  // The size is that of the compact text, 23 bytes. cached_for equals the server stamp, which says
  // the content belongs to version U1.
  EXPECT_EQ(row("p"), R"(T|{"a":[true,null],"b":1}|23|U1|U1|0)");
  // Sets columns the server record does not carry, so the next copy can be seen to leave them
  // alone.
  sql("UPDATE pages SET last_viewed_at = 'V', yjs_state_bytes = 4, prefetch_attempts = 2 WHERE id = 'p'");

  // A copy without content clears the stored content and keeps the bookkeeping.
  ASSERT_TRUE(cache_one(R"({"id":"p","workspace_id":"w","title":"T2","updated_at":"U2"})"));
  // With no content there is no version it could belong to, so cached_for becomes NULL while the
  // server stamp moves on to U2.
  EXPECT_EQ(row("p"), "T2|NULL|0|NULL|U2|0");
  // V, 4 and 2 joined together: the three values set above.
  EXPECT_EQ(text("SELECT last_viewed_at || yjs_state_bytes || prefetch_attempts FROM pages WHERE id = 'p'"), "V42");

  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  auto answer = load_cached_page_json(**conn, "p");
  ASSERT_TRUE(answer);
  // A stored NULL is answered as an empty object, so readers of the answer do not meet a null
  // content.
  EXPECT_NE(answer->find(R"("content":{},"position":0.0)"), std::string::npos) << *answer;
  EXPECT_EQ(load_cached_page_json(**conn, "missing").error().message, "Query returned no rows");
}

TEST_F(PageCache, DirtyRowsSurviveEveryServerCopyAndEviction) {
  ASSERT_TRUE(cache_one(R"({"id":"d","workspace_id":"w","title":"Server","updated_at":"S1","content":{"v":1}})"));
  {
    auto conn = pool_->get();
    ASSERT_TRUE(conn);
    PagePatch patch;
    patch.title = "Local";
    patch.content = json::CompactText::viewing(R"({"v":2})");
    ASSERT_TRUE(update_page_locally(**conn, "d", patch));
  }
  // The row after the local edit is the reference for everything below.
  const std::string before = row("d");
  // Shows that the edit really took effect; otherwise the final comparison could pass without
  // testing anything.
  EXPECT_EQ(before.substr(0, before.find('|')), "Local");

  // The server copy reaches the dirty row by three routes: a single copy, a replacement that lists
  // it, and one that leaves it out and would delete a clean row.
  ASSERT_TRUE(cache_one(R"({"id":"d","workspace_id":"w","title":"Server2","updated_at":"S2","content":{"v":3}})"));
  ASSERT_TRUE(replace("w", {R"({"id":"d","workspace_id":"w","title":"Server3","updated_at":"S3"})"}));
  ASSERT_TRUE(replace("w", {}));
  {
    auto conn = pool_->get();
    ASSERT_TRUE(conn);
    PageSummaryRecord s;
    s.id = "d";
    s.workspace_id = "w";
    s.title = "Meta";
    // The same two situations for the metadata route: first listed with another title, then
    // missing from the list.
    ASSERT_TRUE(replace_cached_page_meta(**conn, "w", {s}));
    ASSERT_TRUE(replace_cached_page_meta(**conn, "w", {}));
  }
  // Even a budget of one byte leaves the dirty page's content alone.
  EXPECT_TRUE(page_cache::evict_cached_pages(*pool_, std::nullopt, {1, 0}).empty());
  EXPECT_EQ(row("d"), before);
}

TEST_F(PageCache, ReplacementDeletesOnlyTheWorkspacesUnlistedCleanPages) {
  insert_page("keep", "w");
  insert_page("gone", "w");
  insert_page("dirty", "w", 0, "NULL", 1);
  insert_page("other", "w2");
  // keep is listed twice, and the later copy must win. moved names w3 although w is being
  // replaced, and it is stored under the workspace it names.
  auto evicted = replace(
      "w", {R"({"id":"keep","workspace_id":"w","title":"first"})", R"({"id":"moved","workspace_id":"w3"})",
            R"({"id":"keep","workspace_id":"w","title":"second"})"});
  ASSERT_TRUE(evicted) << evicted.error().message;
  EXPECT_TRUE(evicted->empty());
  EXPECT_EQ(texts("SELECT id || ':' || workspace_id || ':' || title FROM pages ORDER BY id"),
            (std::vector<std::string>{"dirty:w:dirty", "keep:w:second", "moved:w3:", "other:w2:other"}));

  // An empty list is a valid replacement that removes every clean page of w. moved stays because
  // its row belongs to w3.
  ASSERT_TRUE(replace("w", {}));
  EXPECT_EQ(texts("SELECT id FROM pages ORDER BY id"), (std::vector<std::string>{"dirty", "moved", "other"}));
}

// A workspace of any size: more ids than SQLite takes as bound variables in one statement.
TEST_F(PageCache, ReplacementTakesAWorkspaceOfAnySize) {
  std::vector<std::string> records;
  // SQLite's default limit is 32,766 bound variables, so 33,000 ids here and 32,800 below are both
  // beyond it.
  for (int i = 0; i < 33'000; ++i) {
    records.push_back(R"({"id":"p)" + std::to_string(i) + R"(","workspace_id":"w"})");
  }
  // An unlisted row, so the test also proves that the deletion took place and not just the
  // inserts.
  insert_page("stale", "w");
  auto r = replace("w", records);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 33'000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = 'stale'"), 0);

  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  std::vector<PageSummaryRecord> summaries;
  for (int i = 0; i < 32'800; ++i)
    summaries.push_back(PageSummaryRecord{.id = "p" + std::to_string(i), .workspace_id = "w"});
  ASSERT_TRUE(replace_cached_page_meta(**conn, "w", summaries));
  // The 200 pages from p32800 to p32999 are not in the summaries and must be gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 32'800);
}

TEST_F(PageCache, AFailedUpsertLeavesTheTableAsItWasAndEvictsNothing) {
  insert_page("old", "w", 50);
  insert_page("big", "w2", 80);
  // Lets p1 and p2 go in before p3 fails, so an unchanged table means their inserts were undone
  // too.
  sql("CREATE TRIGGER fail_third BEFORE INSERT ON pages WHEN NEW.id = 'p3' BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  // Content is part of the snapshot because eviction would clear it while leaving the ids in
  // place.
  const std::string before = text("SELECT group_concat(id || COALESCE(content, '-'), ',') FROM pages");
  // The budget is tight on purpose: 50 and 80 make 130, over the 100 allowed, so an eviction run
  // after the failure would have something to remove.
  auto r = replace(
      "w",
      {R"({"id":"p1","workspace_id":"w"})", R"({"id":"p2","workspace_id":"w"})", R"({"id":"p3","workspace_id":"w"})"},
      {100, 10});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "boom");
  EXPECT_EQ(text("SELECT group_concat(id || COALESCE(content, '-'), ',') FROM pages"), before);

  auto single = cache_one(R"({"id":"p3","workspace_id":"w"})", {100, 10});
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message, "boom");
  EXPECT_EQ(text("SELECT group_concat(id || COALESCE(content, '-'), ',') FROM pages"), before);
}

TEST_F(PageCache, MetadataCopiesKeepContentAndFreshnessRules) {
  ASSERT_TRUE(cache_one(R"({"id":"same","workspace_id":"w","updated_at":"U1","content":[1]})"));
  ASSERT_TRUE(cache_one(R"({"id":"newer","workspace_id":"w","updated_at":"U1","content":[2]})"));
  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  // The size of 999 is what the server reports. It must not reach the table, whose size describes
  // the content held locally.
  auto summary = [](const std::string& id, const std::string& updated) {
    return PageSummaryRecord{.id = id, .workspace_id = "w", .title = "M", .updated_at = updated, .content_bytes = 999};
  };
  ASSERT_TRUE(
      replace_cached_page_meta(**conn, "w", {summary("same", "U1"), summary("newer", "U2"), summary("fresh", "U9")}));
  // The stamp is still U1, so the content remains current and cached_for stays.
  EXPECT_EQ(row("same"), "M|[1]|3|U1|U1|0");
  // The stamp moved from U1 to U2. The old content is kept for reading, but cached_for is cleared
  // to show it no longer matches the server.
  EXPECT_EQ(row("newer"), "M|[2]|3|NULL|U2|0");
  EXPECT_EQ(row("fresh"), "M|NULL|0|NULL|U9|0");
}

TEST_F(PageCache, ListsAreOrderedByPositionWithContentOrEmptyObject) {
  // Given in the reverse of position order, so the sorted list cannot come from insertion order.
  ASSERT_TRUE(replace("w", {R"({"id":"b","workspace_id":"w","position":2,"content":{"z":1}})",
                            R"({"id":"a","workspace_id":"w","position":1.5})"}));
  // Puts unparseable text in the row behind the cache's back; the read must answer {} instead of
  // failing or passing it on.
  sql("UPDATE pages SET content = '{oops' WHERE id = 'b'");
  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  auto pages = cached_pages_json(**conn, "w");
  ASSERT_TRUE(pages);
  EXPECT_NE(pages->find(R"("id":"a")"), std::string::npos);
  EXPECT_LT(pages->find(R"("id":"a")"), pages->find(R"("id":"b")"));
  EXPECT_NE(pages->find(R"("content":{},"position":2.0)"), std::string::npos) << *pages;
  auto summaries = cached_page_summaries_json(**conn, "w");
  ASSERT_TRUE(summaries);
  // The 7 is the stored size of {"z":1}. The column is read as it is, not measured again from the
  // five bytes now in content.
  EXPECT_NE(summaries->find(R"("content_bytes":7,"has_collab_doc":false}])"), std::string::npos) << *summaries;
  EXPECT_EQ(*cached_pages_json(**conn, "none"), "[]");
  EXPECT_EQ(*cached_page_summaries_json(**conn, "none"), "[]");
}

TEST_F(PageCache, AMapperFailureFailsTheRead) {
  insert_page("a", "w");
  sql("PRAGMA ignore_check_constraints=ON; UPDATE pages SET position = 'x' WHERE id = 'a'");
  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  // Indexes start at 0. Position is 7 in the full row and 6 in the summary, which has no content
  // column before it.
  EXPECT_EQ(cached_pages_json(**conn, "w").error().message, "Invalid column type Text at index: 7, name: position");
  EXPECT_EQ(cached_page_summaries_json(**conn, "w").error().message,
            "Invalid column type Text at index: 6, name: position");
}

TEST(UnicodeLower, FullMappingsLocaleIndependent) {
  EXPECT_EQ(unicode_lower("ÉMILE Zola"), "émile zola");
  // A sigma at the end of a word becomes the final form, bytes cf 82, where a mapping by single
  // characters would give cf 83.
  EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "\xce\xbf\xce\xb4\xce\xbf\xcf\x82");
  EXPECT_EQ(unicode_lower("İ"), "i\xcc\x87");  // one character becomes two
  EXPECT_EQ(unicode_lower("ABC_%\\"), "abc_%\\");
  // Backslash, percent and underscore each get a backslash in front, so LIKE takes them literally.
  EXPECT_EQ(escape_like_pattern(R"(a\b%c_d)"), R"(a\\b\%c\_d)");
}

TEST_F(PageCache, TitleSearchMatchesSubstringsWhateverTheirCase) {
  // Several titles are decoys: 500 would match 50% and axb would match a_b if the wildcards were
  // not escaped.
  const std::vector<std::string> titles = {"Émile", "émile", "EMILE", "abc", "xAbCx", "50%",  "500",
                                           "a_b",   "axb",   "a\\b",  "ab",  "ΟΔΟΣ",  "Zeta", "zeta"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto conn = pool_->get();
    ASSERT_TRUE(conn);
    PageRecord p{.id = "p" + std::to_string(i), .workspace_id = "w", .title = titles[i]};
    ASSERT_TRUE(upsert_cached_page(**conn, p));
  }
  insert_page("elsewhere", "w2");
  // Gives a page of another workspace a matching title, so a search that forgot the workspace
  // would return one hit too many.
  sql("UPDATE pages SET title = 'émile' WHERE id = 'elsewhere'");
  auto search = [&](const std::string& query) {
    auto conn = pool_->get();
    auto hits = search_cached_pages(**conn, "w", query);
    EXPECT_TRUE(hits) << hits.error().message;
    std::vector<std::string> out;
    for (const auto& h : *hits) out.push_back(h.title);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(search("émile"), (V{"Émile", "émile"}));
  EXPECT_EQ(search("ÉMILE"), (V{"Émile", "émile"}));
  // Case is folded but accents are not, so this finds neither of the accented titles.
  EXPECT_EQ(search("emile"), (V{"EMILE"}));
  EXPECT_EQ(search("ABC"), (V{"abc", "xAbCx"}));
  EXPECT_EQ(search("50%"), (V{"50%"}));
  EXPECT_EQ(search("a_b"), (V{"a_b"}));
  EXPECT_EQ(search("\\"), (V{"a\\b"}));
  // Works because the title's last sigma is lowered to the same final form that the query ends
  // with.
  EXPECT_EQ(search("οδος"), (V{"ΟΔΟΣ"}));
  EXPECT_EQ(search("zeta"), (V{"Zeta", "zeta"}));  // byte order: upper-case first
  EXPECT_EQ(search("").size(), titles.size());

  // Together with the 14 titles this makes 74 pages, more than the 50 hits a search returns.
  for (int i = 0; i < 60; ++i) insert_page("many" + std::to_string(100 + i), "w");
  const auto all = search("");
  EXPECT_EQ(all.size(), 50u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

  auto conn = pool_->get();
  auto hits = search_cached_pages(**conn, "w", "émile");
  ASSERT_TRUE(hits);
  std::string out;
  write_page_search_hit(out, hits->front());
  EXPECT_EQ(out, R"({"id":"p0","workspace_id":"w","title":"Émile","icon":"","headline":"","rank":0.0})");
}

// The character-by-character shortcut gives exactly the full mapping, for every character alone and
// in the middle and at the end of a word.
TEST(UnicodeLower, ShortcutsAgreeWithTheFullMappingForEveryCharacter) {
  // Encodes one code point by hand, independently of the code under test. For example U+00E9 gives
  // c3 a9: the top bits, 3, go into the lead byte and the low six, 0x29, into the next.
  auto utf8 = [](char32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xc0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xe0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return s;
  };
  int mismatches = 0;
  // Stops soon after five mismatches, so a broken mapping does not flood the log with a million
  // failures.
  for (char32_t cp = 0; cp <= 0x10ffff && mismatches < 5; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    const std::string c = utf8(cp);
    // The neighbours matter because lowering can depend on position: after two Greek capitals, a
    // sigma ends the word and needs its final form.
    for (const std::string& text : {c, "Éa" + c + "b", "ΑΒ" + c}) {
      if (unicode_lower(text) != unicode_lower_full(text)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(unicode_lower("\xff\xc3"), unicode_lower_full("\xff\xc3"));  // ill-formed text goes the full way
  // Each word is judged by itself: the first sigma is the ordinary form and the last the final
  // one, also before a space.
  EXPECT_EQ(unicode_lower("ΣΑΣ ΣΑΣ"), "σας σας");
}
