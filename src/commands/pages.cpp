/*
 * Serves the page cache commands: reading, searching, storing and evicting cached pages, plus the
 * cache figures. Reads and metadata updates run inside with_connection, while storing pages and
 * evicting get the pool itself together with the active page state. Storing and evicting answer
 * with a list of strings naming what was evicted. pages_commands also gathers the commands of page
 * views, page edits, workspaces and favorites, so one call yields them all.
 */
#include "commands/pages.hpp"

#include "commands/command_support.hpp"
#include "commands/favorites.hpp"
#include "commands/page_edits.hpp"
#include "commands/page_views.hpp"
#include "commands/workspaces.hpp"
#include "page_cache/page_search.hpp"
#include "page_cache/pages.hpp"

namespace tamri::commands {

using namespace page_cache;

namespace {

using Active = State<ActivePageState, "active">;

void get_cached_page_command(Call& c, db::DbPool& pool, const std::string& page_id) {
  // page_cache returns finished JSON text here and in the next two reads, so they go through
  // answer_json without a writer. The search below gets records instead and has to turn them into
  // text itself.
  answer_json(c, with_connection(pool, [&](db::Connection& conn) { return load_cached_page_json(conn, page_id); }));
}

void get_cached_pages_command(Call& c, db::DbPool& pool, const std::string& workspace_id) {
  answer_json(c, with_connection(pool, [&](db::Connection& conn) { return cached_pages_json(conn, workspace_id); }));
}

void get_cached_page_summaries_command(Call& c, db::DbPool& pool, const std::string& workspace_id) {
  answer_json(
      c, with_connection(pool, [&](db::Connection& conn) { return cached_page_summaries_json(conn, workspace_id); }));
}

void search_cached_pages_command(Call& c, db::DbPool& pool, const std::string& workspace_id, const std::string& query) {
  auto hits = with_connection(pool,
                              [&](db::Connection& conn) { return search_cached_pages(conn, workspace_id, query); });
  c.answer(hits, [](const std::vector<PageSearchHit>& list) {
    return json::array_text(list, [](std::string& out, const PageSearchHit& h) { write_page_search_hit(out, h); });
  });
}

// Content read in place is checked where it is stored: when the store fails, content that is not JSON
// refuses the call as its whole message would have been refused before.
void cache_page_command(Call& c, db::DbPool& pool, ActivePageState& active, const PageRecord& page) {
  auto evicted = cache_page(pool, active, page);
  // The content is examined only after a failure, so a successful store does not pay for a second
  // pass. When the content is JSON, the store's own error is answered below.
  if (!evicted && !content_is_json(page)) return c.refuse_arguments();
  c.answer(evicted, write_string_list);
}

void cache_pages_command(Call& c, db::DbPool& pool, ActivePageState& active, const std::string& workspace_id,
                         const std::vector<PageRecord>& pages) {
  auto evicted = replace_cached_pages(pool, active, workspace_id, pages);
  // Follows the same order as cache_page, with the whole list checked after a failed replacement.
  if (!evicted && !contents_are_json(pages)) return c.refuse_arguments();
  c.answer(evicted, write_string_list);
}

void cache_page_meta_command(Call& c, db::DbPool& pool, const std::string& workspace_id,
                             const std::vector<PageSummaryRecord>& summaries) {
  c.answer(with_connection(
      pool, [&](db::Connection& conn) { return replace_cached_page_meta(conn, workspace_id, summaries); }));
}

void get_page_cache_stats_command(Call& c, db::DbPool& pool) {
  auto stats = with_connection(pool, [](db::Connection& conn) { return page_cache::page_cache_stats(conn); });
  c.answer(stats, page_cache::write_page_cache_stats);
}

void get_page_cache_headroom_command(Call& c, db::DbPool& pool) {
  auto headroom = with_connection(pool, [](db::Connection& conn) { return page_cache::page_cache_headroom(conn); });
  // A decimal integer is already valid JSON, so 1048576 is sent as those digits, without quotes.
  c.answer(headroom, [](std::int64_t n) { return std::to_string(n); });
}

void evict_page_cache_command(Call& c, db::DbPool& pool, ActivePageState& active) {
  // The result goes straight to the writer and resolve, so this adapter has no reject path. The
  // active page is read from the shared state first and passed on as a value for this one run.
  c.resolve(write_string_list(page_cache::evict_cached_pages(pool, page_cache::current_active_page(active))));
}

using PageArg = Arg<"page", PageRecord, read_page_record, fast_page_record>;
using PagesArg = Arg<"pages", std::vector<PageRecord>, read_page_records, fast_page_records>;
using SummariesArg =
    Arg<"summaries", std::vector<PageSummaryRecord>, read_page_summary_records, fast_page_summary_records>;

// The entries after each adapter must follow its parameters after Call. Two Str entries in the
// wrong order, such as workspace_id and query, would still compile and hand each string to the
// wrong parameter.
constexpr CommandEntry COMMANDS[] = {
    {"get_cached_page", command<get_cached_page_command, Db, Str<"page_id">>},
    {"get_cached_pages", command<get_cached_pages_command, Db, Str<"workspace_id">>},
    {"get_cached_page_summaries", command<get_cached_page_summaries_command, Db, Str<"workspace_id">>},
    {"search_cached_pages", command<search_cached_pages_command, Db, Str<"workspace_id">, Str<"query">>},
    {"cache_page", command<cache_page_command, Db, Active, PageArg>},
    {"cache_pages", command<cache_pages_command, Db, Active, Str<"workspace_id">, PagesArg>},
    {"cache_page_meta", command<cache_page_meta_command, Db, Str<"workspace_id">, SummariesArg>},
    {"get_page_cache_stats", command<get_page_cache_stats_command, Db>},
    {"get_page_cache_headroom", command<get_page_cache_headroom_command, Db>},
    {"evict_page_cache", command<evict_page_cache_command, Db, Active>},
};

}  // namespace

std::span<const CommandEntry> pages_commands() {
  // The joined list is a static local, built on the first call and kept until the program ends,
  // because the returned span only points into it. A plain local vector would leave the caller
  // with a dangling span. Being const, it is never resized, so spans handed out earlier stay
  // valid.
  static const std::vector<CommandEntry> all = [] {
    std::vector<CommandEntry> v(std::begin(COMMANDS), std::end(COMMANDS));
    // Entries are copied after the ten commands of the table above, in the order of this list.
    for (auto area : {page_views_commands(), page_edits_commands(), workspaces_commands(), favorites_commands()}) {
      v.insert(v.end(), area.begin(), area.end());
    }
    return v;
  }();
  return all;
}

}  // namespace tamri::commands
