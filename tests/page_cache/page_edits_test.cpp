// Local edits of pages and favorites with their sync-queue entries, and the cached workspaces, user and
// favorites, over a real database file.
#include <gtest/gtest.h>

#include <functional>

#include "page_cache/favorites.hpp"
#include "page_cache/page_edits.hpp"
#include "page_cache/pages.hpp"
#include "page_cache/workspaces.hpp"
#include "support/pages_db.hpp"

using namespace tamri;
using namespace tamri::page_cache;

namespace {

class PageLocalEdits : public tamri::test::PagesDb {
 protected:
  // Borrows a connection for one call and gives it back on return, so successive edits share only
  // what is in the database. The check is EXPECT because gtest's ASSERT cannot be used in a
  // function that returns a value.
  template <class F>
  auto on_pool(F&& body) {
    auto conn = pool_->get();
    EXPECT_TRUE(conn.has_value());
    return body(**conn);
  }

  // Both results are dereferenced unchecked, so the text must be valid JSON and a valid patch.
  PagePatch patch(const std::string& json_text) { return *read_page_patch(*json::parse(json_text)); }
};

NewLocalPage new_page(std::string id, std::optional<std::string> parent = std::nullopt, std::string title = "T",
                      std::string icon = "") {
  // Filled by position: id, workspace, title, icon, parent, creator. Several neighbours are
  // strings, so swapping two of them would still compile.
  return {std::move(id), "w1", std::move(title), std::move(icon), std::move(parent), "me"};
}

// Reduces the differing result types of the edits to success or error, so that they fit one table
// of functions; the error is passed on unchanged.
template <class T>
Result<void> drop_value(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return ok();
}

}  // namespace

// Every local edit's queue row, byte for byte.
TEST_F(PageLocalEdits, QueuePayloadsAreCompactJsonWithSortedKeys) {
  insert_page("srv", "w1");  // a server copy: server_updated_at 'u'
  sql("INSERT INTO favorites (id, user_id, page_id, page_workspace_id, created_at) VALUES ('f-old', 'me', 'fp', 'w1', 'c')");
  // One edit and the queue rows it must add, each written as operation|entity type|entity
  // id|payload. An empty list means the edit succeeds but queues nothing.
  struct Case {
    std::string name;
    std::function<bool(db::Connection&)> edit;
    std::vector<std::string> rows;  // the queue rows it adds
  };
  // The cases run in this order on one database, and later ones rely on earlier ones: n2, created
  // here, is updated further down. Edits of srv keep sending base_updated_at "u" even after
  // earlier edits, because it is the server's stamp and not the local one. n2 has no server stamp,
  // so its payload leaves the field out.
  const std::vector<Case> cases = {
      {"create with parent",
       [](auto& c) { return create_page_locally(c, new_page("n1", "root", "Ünï \"q\"\n", "🙂")).has_value(); },
       {"createPage|page|n1|{\"icon\":\"🙂\",\"parent_id\":\"root\",\"title\":\"Ünï \\\"q\\\"\\n\",\"workspace_id\":\"w1\"}"}},
      {"create without parent",
       [](auto& c) { return create_page_locally(c, new_page("n2", std::nullopt, "")).has_value(); },
       {R"(createPage|page|n2|{"icon":"","parent_id":null,"title":"","workspace_id":"w1"})"}},
      {"title of a server copy",
       [&](auto& c) { return update_page_locally(c, "srv", patch(R"({"title":"A"})")).has_value(); },
       {R"(updatePage|page|srv|{"base_updated_at":"u","title":"A"})"}},
      {"every field",
       [&](auto& c) {
         // Content is part of this patch but not of the payload, which agrees with the
         // content-only case that queues nothing. Both parent_id and clear_parent are sent on as
         // given, and position 2 is written as the double 2.0.
         return update_page_locally(
                    c, "srv",
                    patch(
                        R"({"title":"T","icon":"I","cover_image":"C","content":{"x":1},"position":2,"page_width":"md","parent_id":"p","clear_parent":true})"))
             .has_value();
       },
       {R"(updatePage|page|srv|{"base_updated_at":"u","clear_parent":true,"cover_image":"C","icon":"I","page_width":"md","parent_id":"p","position":2.0,"title":"T"})"}},
      {"clear_parent false alone",
       [&](auto& c) { return update_page_locally(c, "srv", patch(R"({"clear_parent":false})")).has_value(); },
       {R"(updatePage|page|srv|{"base_updated_at":"u","clear_parent":false})"}},
      {"position shortest form",
       [&](auto& c) { return update_page_locally(c, "srv", patch(R"({"position":0.30000000000000004})")).has_value(); },
       {R"(updatePage|page|srv|{"base_updated_at":"u","position":0.30000000000000004})"}},
      {"locally created page",
       [&](auto& c) { return update_page_locally(c, "n2", patch(R"({"icon":"x","position":1e21})")).has_value(); },
       {R"(updatePage|page|n2|{"icon":"x","position":1e21})"}},
      {"content only",
       [&](auto& c) { return update_page_locally(c, "srv", patch(R"({"content":{"b":[]}})")).has_value(); },
       {}},
      {"empty patch", [&](auto& c) { return update_page_locally(c, "srv", patch(R"({})")).has_value(); }, {}},
      {"delete", [](auto& c) { return delete_page_locally(c, "gone").has_value(); }, {"deletePage|page|gone|{}"}},
      {"add favorite",
       [](auto& c) {
         // The quote in the page id shows that payload strings are escaped. When a favorite is
         // removed, the row carries the favorite's own id if one is cached, as with f-old, and
         // otherwise falls back to the page id, as with "none".
         return add_favorite_locally(c, *read_favorite_record(*json::parse(R"({"id":"f1","page_id":"p\"1"})")))
             .has_value();
       },
       {R"(addFavorite|favorite|f1|{"page_id":"p\"1"})"}},
      {"remove a favorite",
       [](auto& c) { return remove_favorite_locally(c, "fp").has_value(); },
       {R"(removeFavorite|favorite|f-old|{"page_id":"fp"})"}},
      {"remove without favorite",
       [](auto& c) { return remove_favorite_locally(c, "none").has_value(); },
       {R"(removeFavorite|favorite|none|{"page_id":"none"})"}},
  };
  for (const auto& c : cases) {
    const auto before = queue().size();
    ASSERT_TRUE(on_pool(c.edit)) << c.name;
    const auto all = queue();
    // Compares only the rows added since the count was taken, which relies on queue() listing rows
    // in the order they were added.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.rows) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE status = 'pending' AND retries = 0 AND last_error IS NULL"),
            static_cast<std::int64_t>(queue().size()));
}

// A statement that fails inside an edit leaves neither the change nor its queue row.
TEST_F(PageLocalEdits, AFailedStatementLeavesNeitherTheChangeNorItsQueueRow) {
  // The page and the favorite exist beforehand, so creating, updating, deleting or removing each
  // has something to alter, and a change left behind would show in the snapshot.
  insert_page("p", "w1", 10);
  sql("INSERT INTO favorites (id, user_id, page_id, page_workspace_id, created_at) VALUES ('f', 'me', 'p', 'w1', 'c')");
  // Joins the pages, the favorites and the number of queue rows into one string to compare. An
  // empty table makes group_concat give NULL, and a single NULL would make the whole string NULL,
  // hence the COALESCE around the favorites.
  const auto snapshot = [&] {
    return text(
        "SELECT (SELECT group_concat(id || title || dirty || COALESCE(content, '') || updated_at, ';') FROM pages) || '#' || "
        "(SELECT COALESCE(group_concat(id || position, ';'), '') FROM favorites) || '#' || "
        "(SELECT COUNT(*) FROM sync_queue)");
  };
  const std::string before = snapshot();
  // Creating "p" again would replace the existing row, so this case too has something to undo.
  const std::vector<std::pair<std::string, std::function<Result<void>(db::Connection&)>>> edits = {
      {"create", [](auto& c) { return drop_value(create_page_locally(c, new_page("p"))); }},
      {"update",
       [&](auto& c) { return drop_value(update_page_locally(c, "p", patch(R"({"title":"X","content":[1]})"))); }},
      {"delete", [](auto& c) { return delete_page_locally(c, "p"); }},
      {"add favorite",
       [](auto& c) { return drop_value(add_favorite_locally(c, FavoriteRecord{.id = "f2", .page_id = "p"})); }},
      {"remove favorite", [](auto& c) { return remove_favorite_locally(c, "p"); }},
  };
  // The first trigger fails before the queue row is written, the second after. ABORT takes back
  // only the failing statement, so the page or favorite change made earlier in the edit disappears
  // only if the edit rolls back its whole transaction.
  for (const char* trigger : {
           "CREATE TRIGGER boom BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'boom'); END;",
           "CREATE TRIGGER boom AFTER INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'boom'); END;",
       }) {
    sql(trigger);
    for (const auto& [name, edit] : edits) {
      auto r = on_pool(edit);
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().message, "boom") << name;
      EXPECT_EQ(snapshot(), before) << name << " with " << trigger;
    }
    // Both triggers have the same name, so one must be dropped before the next is created.
    sql("DROP TRIGGER boom;");
  }
  // The change itself failing: nothing is queued.
  sql("CREATE TRIGGER boom BEFORE UPDATE ON pages BEGIN SELECT RAISE(ABORT, 'page boom'); END;");
  // Here the page write fails instead of the queue write. Its own message must reach the caller,
  // and the snapshot's queue count must not move.
  EXPECT_EQ(on_pool([&](auto& c) { return update_page_locally(c, "p", patch(R"({"title":"X"})")); }).error().message,
            "page boom");
  EXPECT_EQ(snapshot(), before);
  // A connection that gave up the edit is usable again, outside any transaction.
  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  // SQLite reports autocommit only while no transaction is open, so a BEGIN left without its
  // COMMIT or ROLLBACK would show here.
  EXPECT_TRUE((*conn)->is_autocommit());
}

// An UPDATE that matches no row is no error in SQL, so the edit itself has to report the missing
// page and stop before queueing. Deleting is different: the "gone" case above succeeds and queues
// a row for a page that is not cached.
TEST_F(PageLocalEdits, UpdateOfAnUncachedPageRejectsAndQueuesNothing) {
  auto r = on_pool([&](auto& c) { return update_page_locally(c, "missing", patch(R"({"title":"X"})")); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Query returned no rows");
  EXPECT_TRUE(queue().empty());
}

// Starts from a server copy in another workspace with side columns filled in, so that a value
// surviving from the old row would be noticed.
TEST_F(PageLocalEdits, CreateReplacesTheRowWholesaleAndStampsOneTime) {
  ASSERT_TRUE(on_pool([](auto& c) {
    PageRecord p{.id = "p", .workspace_id = "w0", .title = "Server", .updated_at = "S", .has_collab_doc = true};
    p.content = json::CompactText::viewing("[1]");
    return upsert_cached_page(c, p);
  }));
  // These columns are not part of the created record, so the check on the record's text would miss
  // them; the row is read directly further down.
  sql("UPDATE pages SET yjs_state_bytes = 9, prefetch_attempts = 2, locked_by = 'x' WHERE id = 'p'");
  auto created = on_pool([](auto& c) { return create_page_locally(c, new_page("p", "root")); });
  ASSERT_TRUE(created) << created.error().message;
  std::string out;
  write_page_record(out, *created);
  const std::string now = created->created_at;
  // The record is written in its own field order, not with sorted keys. The same stamp is expected
  // in created_at and updated_at, so the edit must read the clock once and use that value for
  // both, and for last_viewed_at below.
  EXPECT_EQ(out,
            R"({"id":"p","workspace_id":"w1","parent_id":"root","title":"T","icon":"","cover_image":"","content":{},)"
            R"("position":0.0,"page_type":"document","page_width":"lg","page_font":"default","created_by":"me",)"
            R"("created_at":")" +
                now + R"(","updated_at":")" + now +
                R"(","locked_by":null,"locked_at":null,"locked_by_name":null,"has_collab_doc":false})");
  EXPECT_EQ(text("SELECT last_viewed_at FROM pages WHERE id = 'p'"), now);
  // Reads as server_updated_at NULL, content, yjs and prefetch counts all 0, dirty 1, cached_for
  // NULL. The missing server stamp is why later edits of such a page send no base_updated_at.
  EXPECT_EQ(
      text("SELECT COALESCE(server_updated_at, 'NULL') || content_bytes || yjs_state_bytes || prefetch_attempts || "
           "dirty || COALESCE(cached_for, 'NULL') FROM pages"),
      "NULL0001NULL");
  EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
}

TEST_F(PageLocalEdits, UpdateAppliesThePresentFields) {
  insert_page("p", "w1", 10);
  sql("UPDATE pages SET parent_id = 'old', yjs_state_bytes = 7 WHERE id = 'p'");
  auto r = on_pool([&](auto& c) {
    // Names a new parent and asks for the parent to be cleared in the same patch: clearing wins,
    // and the row ends with NULL.
    return update_page_locally(
        c, "p", patch(R"({"content":{"é":"ü"},"parent_id":"new","clear_parent":true,"page_width":"full"})"));
  });
  ASSERT_TRUE(r);
  // The stored content has 9 characters, two of which take two bytes in UTF-8, so content_bytes is
  // 11. The edit marks the page dirty but leaves the yjs size at 7 and cached_for and
  // server_updated_at at "u".
  EXPECT_EQ(
      text(
          "SELECT COALESCE(parent_id, 'NULL') || '|' || content || '|' || content_bytes || '|' || page_width || '|' || "
          "dirty || '|' || yjs_state_bytes || '|' || cached_for || '|' || server_updated_at FROM pages"),
      "NULL|{\"é\":\"ü\"}|11|full|1|7|u|u");  // bytes, not the 7 characters
  EXPECT_EQ(r->content->text(), "{\"é\":\"ü\"}");
  EXPECT_EQ(r->updated_at, text("SELECT updated_at FROM pages"));
  // The local stamp moves on while the server stamp stays as it was.
  EXPECT_NE(r->updated_at, "u");

  // Without clear_parent the given parent is stored, even though the previous edit had cleared it.
  ASSERT_TRUE(on_pool([&](auto& c) { return update_page_locally(c, "p", patch(R"({"parent_id":"again"})")); }));
  EXPECT_EQ(text("SELECT parent_id FROM pages"), "again");
  ASSERT_TRUE(on_pool([](auto& c) { return delete_page_locally(c, "p"); }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 0);
}

TEST_F(PageLocalEdits, FavoritesAreAppendedReplacedAndRemoved) {
  auto list = [&] { return texts("SELECT id || '@' || position FROM favorites ORDER BY position, id"); };
  auto add = [&](const std::string& json_text) {
    return on_pool([&](auto& c) { return add_favorite_locally(c, *read_favorite_record(*json::parse(json_text))); });
  };
  auto first = add(R"({"id":"f1","page_id":"p1","position":99,"created_at":"old"})");
  ASSERT_TRUE(first);
  // The caller's position 99 and its creation time are both ignored: a local addition goes one
  // past the highest position, which is 1.0 in an empty list, and gets a fresh stamp.
  EXPECT_EQ(first->position, 1.0);
  EXPECT_NE(first->created_at, "old");
  EXPECT_EQ(first->created_at, text("SELECT created_at FROM favorites WHERE id = 'f1'"));

  // Caching a list replaces everything held before, so f1 disappears. Unlike local additions,
  // these records keep the positions they came with.
  ASSERT_TRUE(on_pool([](auto& c) {
    return cache_favorites(c, {FavoriteRecord{.id = "a", .page_id = "p1", .position = 2.5},
                               FavoriteRecord{.id = "b", .page_id = "p2", .position = 1},
                               FavoriteRecord{.id = "c", .page_id = "p3", .position = 7.5}});
  }));
  EXPECT_EQ(list(), (std::vector<std::string>{"b@1.0", "a@2.5", "c@7.5"}));
  // One past the highest position, 7.5 + 1 = 8.5. p1 is already held by "a", which does not stop a
  // second favorite for the same page.
  EXPECT_EQ(add(R"({"id":"d","page_id":"p1"})")->position, 8.5);
  EXPECT_EQ(add(R"({"id":"a","page_id":"p1","page_title":"again"})")->position, 9.5);  // replaced, moved to the end
  EXPECT_EQ(list(), (std::vector<std::string>{"b@1.0", "c@7.5", "d@8.5", "a@9.5"}));

  auto read_back = on_pool([](auto& c) { return cached_favorites(c); });
  ASSERT_TRUE(read_back);
  std::string out;
  write_favorite_record(out, read_back->back());
  EXPECT_EQ(out, R"({"id":"a","user_id":"","page_id":"p1","position":9.5,"page_title":"again","page_icon":"",)"
                 R"("page_type":"document","page_workspace_id":"","created_at":")" +
                     read_back->back().created_at + "\"}");

  // Removal goes by page id, so both a and d, which point to p1, are taken out.
  ASSERT_TRUE(on_pool([](auto& c) { return remove_favorite_locally(c, "p1"); }));
  EXPECT_EQ(list(), (std::vector<std::string>{"b@1.0", "c@7.5"}));
  const auto rows = queue();
  // The queue row names one of the two removed favorites, and which one is not fixed, so either is
  // accepted.
  EXPECT_TRUE(rows.back() == R"(removeFavorite|favorite|d|{"page_id":"p1"})" ||
              rows.back() == R"(removeFavorite|favorite|a|{"page_id":"p1"})")
      << rows.back();

  // A repeated id fails the whole replacement; the cached favorites stay.
  auto dup = on_pool([](auto& c) {
    // The second x breaks the unique id after the old list has been emptied and the first x
    // inserted, so only a rollback can bring b and c back.
    return cache_favorites(c, {FavoriteRecord{.id = "x", .page_id = "p"}, FavoriteRecord{.id = "x", .page_id = "q"}});
  });
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: favorites.id");
  EXPECT_EQ(list(), (std::vector<std::string>{"b@1.0", "c@7.5"}));
  // An empty list is a valid replacement and clears the cache.
  ASSERT_TRUE(on_pool([](auto& c) { return cache_favorites(c, {}); }));
  EXPECT_TRUE(list().empty());
  // The queue rows of local additions stay whatever the cache now holds.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'addFavorite'"), 3);
}

TEST_F(PageLocalEdits, WorkspacesAndTheUserAreReplacedWhole) {
  ASSERT_TRUE(on_pool([](auto& c) {
    // w1 appears twice and the later record wins, whereas a repeated id among favorites is an
    // error.
    return cache_workspaces(c,
                            {WorkspaceRecord{.id = "w1", .name = "first"}, WorkspaceRecord{.id = "w2", .name = "Zed"},
                             WorkspaceRecord{.id = "w1", .name = "alpha", .slug = "s"}});
  }));
  auto names = [&] { return texts("SELECT id || ':' || name FROM workspaces ORDER BY id"); };
  EXPECT_EQ(names(), (std::vector<std::string>{"w1:alpha", "w2:Zed"}));
  auto listed = on_pool([](auto& c) { return cached_workspaces(c); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  // "Z" is 0x5A and "a" is 0x61, so Zed comes before alpha; an order that ignored case would
  // reverse them.
  EXPECT_EQ(listed->front().name, "Zed");  // byte order of name

  sql("CREATE TRIGGER boom BEFORE INSERT ON workspaces WHEN NEW.id = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  auto failed = on_pool([](auto& c) {
    // "ok" is inserted before "bad" fails, so the unchanged names below show that the whole
    // replacement was rolled back.
    return cache_workspaces(c, {WorkspaceRecord{.id = "ok"}, WorkspaceRecord{.id = "bad"}});
  });
  EXPECT_EQ(failed.error().message, "boom");
  EXPECT_EQ(names(), (std::vector<std::string>{"w1:alpha", "w2:Zed"}));

  // Caching a single workspace replaces the row with that id.
  ASSERT_TRUE(on_pool(
      [](auto& c) { return cache_workspace(c, WorkspaceRecord{.id = "w2", .name = "renamed", .role = "owner"}); }));
  auto one = on_pool([](auto& c) { return cached_workspace(c, "w2"); });
  ASSERT_TRUE(one);
  std::string out;
  write_workspace_record(out, *one);
  EXPECT_EQ(out,
            R"({"id":"w2","name":"renamed","slug":"","owner_id":"","role":"owner","created_at":"","updated_at":""})");
  EXPECT_EQ(on_pool([](auto& c) { return cached_workspace(c, "nope"); }).error().message, "Query returned no rows");

  EXPECT_EQ(on_pool([](auto& c) { return cached_user(c); }).error().message, "Query returned no rows");
  ASSERT_TRUE(on_pool([](auto& c) { return cache_user(c, UserRecord{.id = "u1", .is_admin = true}); }));
  ASSERT_TRUE(on_pool([](auto& c) {
    // u2 takes the place of u1, leaving one row, and u1's admin flag does not carry over. The two
    // stamps given here are not kept: the user reads back with both empty.
    return cache_user(c, UserRecord{.id = "u2", .email = "e", .name = "n", .created_at = "c", .updated_at = "u"});
  }));
  auto user = on_pool([](auto& c) { return cached_user(c); });
  ASSERT_TRUE(user);
  out.clear();
  write_user_record(out, *user);
  EXPECT_EQ(out, R"({"id":"u2","email":"e","name":"n","is_admin":false,"created_at":"","updated_at":""})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_user"), 1);

  sql("UPDATE local_user SET is_admin = 7");
  // Any non-zero number that fits counts as true.
  EXPECT_TRUE(on_pool([](auto& c) { return cached_user(c); })->is_admin);
  sql("UPDATE local_user SET is_admin = 4294967296");
  // 4294967296 is 2^32, one past what 32 bits can hold. Cut down to 32 bits it would be 0 and read
  // as "not an admin", so the read must fail instead. Index 3 is the fourth column, counted from
  // zero.
  EXPECT_EQ(on_pool([](auto& c) { return cached_user(c); }).error().message,
            "Conversion error from type Integer at index: 3, out of range integral type conversion attempted");
  // Caching what the server sent is not a local edit, so none of the calls in this test may queue
  // anything.
  EXPECT_TRUE(queue().empty());
}
