// Local page edits made while the server cannot be reached. Each changes the page's row (created and
// changed pages are marked dirty, which keeps server copies and eviction away from them) and, in the
// same transaction, appends the sync-queue entry the front end later replays: createPage, updatePage
// (only when something besides content changed) or deletePage. Any failure rolls back both.
#pragma once

#include <optional>
#include <string>

#include "page_cache/page_records.hpp"
#include "db/connection.hpp"

namespace tamri::page_cache {

struct NewLocalPage {
  std::string page_id;
  std::string workspace_id;
  std::string title;
  std::string icon;
  std::optional<std::string> parent_id;
  std::string created_by;
};

// Replaces any row with that id by a new dirty page; answers the stored page.
Result<PageRecord> create_page_locally(db::Connection& conn, const NewLocalPage& page);
// Applies the patch's present fields, stamps updated_at and sets dirty; answers the stored page
// ("Query returned no rows" when the cache does not hold it, and then nothing stays).
Result<PageRecord> update_page_locally(db::Connection& conn, const std::string& page_id, const PagePatch& patch);
Result<void> delete_page_locally(db::Connection& conn, const std::string& page_id);

// The queue payloads, as compact JSON text.
std::string create_page_payload(const NewLocalPage& page);
// Empty object when the patch holds nothing but content (no queue row is written then).
json::Value update_page_payload(const PagePatch& patch, const std::optional<std::string>& base_updated_at);

}  // namespace tamri::page_cache
