// Title search within a workspace's cached pages: a substring match, case-insensitive by the Unicode
// default lower-casing (full mappings, locale-independent) applied alike to the query and to every
// title, so "émile" finds "Émile". At most PAGE_SEARCH_LIMIT hits, in byte order of the title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace tamri::page_cache {

inline constexpr int PAGE_SEARCH_LIMIT = 50;

struct PageSearchHit {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::string icon;
  std::string headline;  // always empty: the local search has no excerpts
  double rank = 0;       // always 0.0: nor any ranking
};

// Escapes LIKE's wildcards with a backslash: backslashes first, then % and _.
std::string escape_like_pattern(std::string_view text);

// Makes the SQL function unicode_lower(text) available on the connection.
Result<void> register_unicode_lower(db::Connection& conn);

Result<std::vector<PageSearchHit>> search_cached_pages(db::Connection& conn, std::string_view workspace_id,
                                                       std::string_view query);
void write_page_search_hit(std::string& out, const PageSearchHit& hit);

}  // namespace tamri::page_cache
