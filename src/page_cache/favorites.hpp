// Cached favorites of the signed-in user, and local additions and removals made while offline, each
// with its sync-queue entry (addFavorite / removeFavorite, payload {"page_id": ...}) in the same
// transaction as the change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "json/reader.hpp"

namespace tamri::page_cache {

struct FavoriteRecord {
  std::string id;
  std::string user_id;
  std::string page_id;
  double position = 0;
  std::string page_title;
  std::string page_icon;
  std::string page_type = "document";
  std::string page_workspace_id;
  std::string created_at;
};

json::Read<FavoriteRecord> read_favorite_record(const json::Value& v);
bool fast_favorite_record(json::FastValue& v, FavoriteRecord& out);
json::Read<std::vector<FavoriteRecord>> read_favorite_records(const json::Value& v);
bool fast_favorite_records(json::FastValue& v, std::vector<FavoriteRecord>& out);
void write_favorite_record(std::string& out, const FavoriteRecord& f);

// The payload of both queue entries: {"page_id":"..."}.
std::string favorite_payload(std::string_view page_id);

// Replaces every cached favorite, in one transaction (a repeated id fails the whole call).
Result<void> cache_favorites(db::Connection& conn, const std::vector<FavoriteRecord>& favorites);
// Ascending position.
Result<std::vector<FavoriteRecord>> cached_favorites(db::Connection& conn);
// Stores the favorite after every cached one (position max + 1, created_at now) and queues it.
Result<FavoriteRecord> add_favorite_locally(db::Connection& conn, FavoriteRecord favorite);
// Removes every favorite of the page and queues one removal, naming one of them (or the page).
Result<void> remove_favorite_locally(db::Connection& conn, std::string_view page_id);

}  // namespace tamri::page_cache
