#include "sync_engine/compaction.hpp"

#include <string>
#include <utility>
#include <vector>

#include "db/transaction.hpp"
#include "json/reader.hpp"

namespace tamri::sync_engine {
namespace {

// The entities to cancel: one grouping pass over the queue (equivalent to asking, for every create
// entry, whether a delete entry of the same entity exists, without a scan per create).
constexpr std::string_view CANCELLED_ENTITIES =
    "SELECT entity_type, entity_id FROM sync_queue GROUP BY entity_type, entity_id "
    "HAVING MAX(operation IN ('createPage','createRow','createProperty','createView','addFavorite')) = 1 "
    "AND MAX(operation IN ('deletePage','deleteRow','deleteProperty','deleteView','removeFavorite')) = 1";

constexpr std::string_view DELETE_CANCELLED =
    "DELETE FROM sync_queue WHERE (entity_type, entity_id) IN ("
    "SELECT entity_type, entity_id FROM sync_queue GROUP BY entity_type, entity_id "
    "HAVING MAX(operation IN ('createPage','createRow','createProperty','createView','addFavorite')) = 1 "
    "AND MAX(operation IN ('deletePage','deleteRow','deleteProperty','deleteView','removeFavorite')) = 1)";

// The pending updates that have company, grouped by (operation, entity type, entity id) and in id
// order inside each group; one sort instead of one scan per group.
constexpr std::string_view UPDATE_GROUP_ENTRIES =
    "SELECT id, operation, entity_type, entity_id, payload FROM ("
    "SELECT id, operation, entity_type, entity_id, payload, "
    "COUNT(*) OVER (PARTITION BY operation, entity_type, entity_id) AS group_size "
    "FROM sync_queue WHERE operation LIKE 'update%' AND status = 'pending') "
    "WHERE group_size > 1 ORDER BY operation, entity_type, entity_id, id";

struct EntityKey {
  std::string entity_type;
  std::string entity_id;
};

Result<EntityKey> entity_key_from_row(const db::Row& row) {
  auto type = row.text(0);
  if (!type) return std::unexpected(type.error());
  auto id = row.text(1);
  if (!id) return std::unexpected(id.error());
  return EntityKey{std::move(*type), std::move(*id)};
}

struct GroupEntry {
  std::int64_t id = 0;
  std::string operation;
  std::string entity_type;
  std::string entity_id;
  std::string payload;

  bool same_group(const GroupEntry& other) const {
    return operation == other.operation && entity_type == other.entity_type && entity_id == other.entity_id;
  }
};

Result<GroupEntry> group_entry_from_row(const db::Row& row) {
  GroupEntry e;
  auto id = row.i64(0);
  if (!id) return std::unexpected(id.error());
  e.id = *id;
  for (auto [index, field] : {std::pair{1, &GroupEntry::operation}, std::pair{2, &GroupEntry::entity_type},
                              std::pair{3, &GroupEntry::entity_id}, std::pair{4, &GroupEntry::payload}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    e.*field = std::move(*text);
  }
  return e;
}

// Merges one group (entries [first, last) in id order); returns the entries it deleted.
Result<std::int64_t> merge_group(db::Connection& conn, db::Statement& update, db::Statement& remove,
                                 const std::vector<GroupEntry>& entries, std::size_t first, std::size_t last) {
  std::vector<json::Value> objects;
  objects.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    auto parsed = json::parse(entries[i].payload);
    if (!parsed || !parsed->is_object()) return 0;  // the group stays as it is
    objects.push_back(std::move(*parsed));
  }
  json::Value accumulator = std::move(objects.front());
  for (std::size_t i = 1; i < objects.size(); ++i) merge_update_payload(accumulator, objects[i]);

  const std::string merged = json::to_text(accumulator);
  if (auto b = update.bind_all({merged, entries[first].id}); !b) return std::unexpected(b.error());
  if (auto s = update.step(); !s) return std::unexpected(s.error());
  if (auto r = update.reset(); !r) return std::unexpected(r.error());

  std::int64_t removed = 0;
  for (std::size_t i = first + 1; i < last; ++i) {
    if (auto b = remove.bind_all({entries[i].id}); !b) return std::unexpected(b.error());
    if (auto s = remove.step(); !s) return std::unexpected(s.error());
    removed += conn.changes();
    if (auto r = remove.reset(); !r) return std::unexpected(r.error());
  }
  return removed;
}

Result<std::int64_t> compact_in_transaction(db::Connection& conn) {
  std::int64_t removed = 0;

  // 1. Cancellation: every pair is read before anything changes.
  auto cancelled = conn.query_list<EntityKey>(CANCELLED_ENTITIES, {}, entity_key_from_row);
  if (!cancelled) return std::unexpected(cancelled.error());
  if (!cancelled->empty()) {
    auto deleted = conn.execute(DELETE_CANCELLED);
    if (!deleted) return std::unexpected(deleted.error());
    removed += *deleted;
    for (const auto& key : *cancelled) {
      if (auto r = delete_local_entity(conn, key.entity_type, key.entity_id); !r) return std::unexpected(r.error());
    }
  }

  // 2. Update groups.
  auto entries = conn.query_list<GroupEntry>(UPDATE_GROUP_ENTRIES, {}, group_entry_from_row);
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) return removed;
  auto update = conn.prepare("UPDATE sync_queue SET payload = ?1 WHERE id = ?2");
  if (!update) return std::unexpected(update.error());
  auto remove = conn.prepare("DELETE FROM sync_queue WHERE id = ?1");
  if (!remove) return std::unexpected(remove.error());
  for (std::size_t first = 0; first < entries->size();) {
    std::size_t last = first + 1;
    while (last < entries->size() && (*entries)[last].same_group((*entries)[first])) ++last;
    auto merged = merge_group(conn, *update, *remove, *entries, first, last);
    if (!merged) return std::unexpected(merged.error());
    removed += *merged;
    first = last;
  }
  return removed;
}

}  // namespace

void merge_update_payload(json::Value& accumulator, const json::Value& later) {
  for (const auto& [key, value] : later.items()) {
    if (key == "base_updated_at") {
      if (!accumulator.contains(key)) accumulator[key] = value;
    } else if (key == "params" || key == "cells") {
      auto it = accumulator.find(key);
      if (it != accumulator.end() && it->is_object() && value.is_object()) {
        for (const auto& [inner_key, inner_value] : value.items()) (*it)[inner_key] = inner_value;
      } else {
        accumulator[key] = value;
      }
    } else {
      accumulator[key] = value;
    }
  }
}

Result<void> delete_local_entity(db::Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  std::string_view statement;
  if (entity_type == "page") {
    statement = "DELETE FROM pages WHERE id = ?1";
  } else if (entity_type == "database") {
    auto page = conn.execute("DELETE FROM pages WHERE id = (SELECT page_id FROM databases WHERE id = ?1)", {entity_id});
    if (!page) return std::unexpected(page.error());
    statement = "DELETE FROM databases WHERE id = ?1";
  } else if (entity_type == "row") {
    statement = "DELETE FROM database_rows WHERE id = ?1";
  } else if (entity_type == "property") {
    statement = "DELETE FROM database_properties WHERE id = ?1";
  } else if (entity_type == "view") {
    statement = "DELETE FROM database_views WHERE id = ?1";
  } else if (entity_type == "favorite") {
    statement = "DELETE FROM favorites WHERE id = ?1";
  } else {
    return ok();
  }
  auto r = conn.execute(statement, {entity_id});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<std::int64_t> compact_queue(db::Connection& conn) {
  return db::in_transaction(conn, compact_in_transaction);
}

}  // namespace tamri::sync_engine
