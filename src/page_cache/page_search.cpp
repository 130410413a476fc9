/*
 * Finds a workspace's pages by title and writes the hits as JSON. The query is lower-cased,
 * escaped and wrapped in wildcards, then matched by SQLite against titles lowered with the same
 * mapping through a registered function.
 */
#include "page_cache/page_search.hpp"

#include "base/text.hpp"
#include "db/row_reader.hpp"
#include "json/writer.hpp"

namespace tamri::page_cache {
namespace {}  // namespace

// One pass over the bytes, so the added backslashes are not escaped again: 50%_a becomes 50\%\_a.
// Bytes of multi-byte UTF-8 characters never equal these three ASCII ones.
std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Result<void> register_unicode_lower(db::Connection& conn) {
  return conn.register_text_function("unicode_lower", append_unicode_lower);
}

Result<std::vector<PageSearchHit>> search_cached_pages(db::Connection& conn, std::string_view workspace_id,
                                                       std::string_view query) {
  // SQLite functions belong to a connection, and the query below cannot be prepared without this
  // one.
  if (auto r = register_unicode_lower(conn); !r) return std::unexpected(r.error());
  // An empty query gives %%, which matches any title.
  const std::string pattern = "%" + escape_like_pattern(unicode_lower(query)) + "%";
  return conn.query_list<PageSearchHit>(
      "SELECT id, workspace_id, title, icon FROM pages WHERE workspace_id = ?1 AND unicode_lower(title) LIKE ?2 "
      "ESCAPE '\\' ORDER BY title ASC LIMIT 50",
      {workspace_id, pattern}, [](const db::Row& row) -> Result<PageSearchHit> {
        PageSearchHit hit;
        auto done =
            db::RowReader(row).text(0, hit.id).text(1, hit.workspace_id).text(2, hit.title).text(3, hit.icon).done();
        if (!done) return std::unexpected(done.error());
        return hit;
      });
}

void write_page_search_hit(std::string& out, const PageSearchHit& hit) {
  json::ObjectWriter(out)
      .str("id", hit.id)
      .str("workspace_id", hit.workspace_id)
      .str("title", hit.title)
      .str("icon", hit.icon)
      .str("headline", hit.headline)
      .f64("rank", hit.rank)
      .close();
}

}  // namespace tamri::page_cache
