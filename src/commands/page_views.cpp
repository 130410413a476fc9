/*
 * Records page views, side sizes and prefetch failures in the page cache, and lists the pages to
 * prefetch. The adapters check simple argument rules first, then run one page_cache call on a
 * pooled connection and pass its result to Call::answer. Only the candidate list needs a writer,
 * which builds a JSON array.
 */
#include "commands/page_views.hpp"

#include "commands/command_support.hpp"
#include "page_cache/page_views.hpp"

namespace tamri::commands {

using namespace page_cache;

namespace {

void mark_page_viewed_command(Call& c, db::DbPool& pool, ActivePageState& active, const std::string& page_id) {
  // Rejected before a connection is taken, so an empty id never reaches the database or the active
  // page state.
  if (page_id.empty()) return c.reject("page_id is required");
  c.answer(with_connection(pool, [&](db::Connection& conn) { return mark_page_viewed(conn, active, page_id); }));
}

void get_prefetch_candidates_command(Call& c, db::DbPool& pool, const std::string& workspace_id) {
  auto list = with_connection(pool, [&](db::Connection& conn) { return prefetch_candidates(conn, workspace_id); });
  c.answer(list, [](const std::vector<PrefetchCandidate>& items) {
    return json::array_text(items,
                            [](std::string& out, const PrefetchCandidate& p) { write_prefetch_candidate(out, p); });
  });
}

// One adapter serves two commands. The table fixes Kind at compile time, YjsState for
// record_yjs_state_bytes and Database for record_db_bytes, so the caller cannot choose it through
// an argument.
template <PageSideBytes Kind>
void record_side_bytes_command(Call& c, db::DbPool& pool, const std::string& page_id, std::int64_t bytes) {
  // Zero is accepted as a size; -1 is rejected before a connection is taken.
  if (bytes < 0) return c.reject("bytes must not be negative");
  c.answer(
      with_connection(pool, [&](db::Connection& conn) { return record_page_side_bytes(conn, Kind, page_id, bytes); }));
}

void record_prefetch_failure_command(Call& c, db::DbPool& pool, const std::string& page_id, const std::string& error) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return record_prefetch_failure(conn, page_id, error); }));
}

constexpr CommandEntry COMMANDS[] = {
    {"mark_page_viewed", command<mark_page_viewed_command, Db, State<ActivePageState, "active">, Str<"page_id">>},
    {"get_prefetch_candidates", command<get_prefetch_candidates_command, Db, Str<"workspace_id">>},
    {"record_prefetch_failure", command<record_prefetch_failure_command, Db, Str<"page_id">, Str<"error">>},
    {"record_yjs_state_bytes",
     command<record_side_bytes_command<PageSideBytes::YjsState>, Db, Str<"page_id">, I64<"bytes">>},
    {"record_db_bytes", command<record_side_bytes_command<PageSideBytes::Database>, Db, Str<"page_id">, I64<"bytes">>},
};

}  // namespace

std::span<const CommandEntry> page_views_commands() { return COMMANDS; }

}  // namespace tamri::commands
