#include "sync_engine/compaction.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/transaction.hpp"
#include "json/reader.hpp"

namespace tamri::sync_engine {
namespace {

// Compaction reads the queue's keys once, in id order, and does the grouping in memory: the queries
// that ask, for every create entry, whether the entity also has a delete entry, or that fetch each
// update group by its key, scan the whole table per entry or per group (no index covers the entity
// columns) and grow with the square of the queue. Rows are then changed by id.
constexpr std::string_view QUEUE_KEYS =
    "SELECT id, operation, entity_type, entity_id, status FROM sync_queue ORDER BY id ASC";

constexpr std::string_view CREATE_OPERATIONS[] = {"createPage", "createRow", "createProperty", "createView",
                                                   "addFavorite"};
constexpr std::string_view DELETE_OPERATIONS[] = {"deletePage", "deleteRow", "deleteProperty", "deleteView",
                                                   "removeFavorite"};

bool is_one_of(std::string_view op, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), op) != set.end();
}

// SQLite's "operation LIKE 'update%'": the prefix compared without regard to ASCII case.
bool is_update_operation(std::string_view op) {
  constexpr std::string_view prefix = "update";
  if (op.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = op[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

using EntityKey = std::pair<std::string, std::string>;  // entity type, entity id
using GroupKey = std::pair<std::string, std::uint32_t>;  // update operation, entity number

std::size_t mix(std::size_t a, std::size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)); }

struct EntityHash {
  std::size_t operator()(const EntityKey& k) const {
    return mix(std::hash<std::string>()(k.first), std::hash<std::string>()(k.second));
  }
};
struct GroupHash {
  std::size_t operator()(const GroupKey& k) const { return mix(std::hash<std::string>()(k.first), k.second); }
};

constexpr std::uint8_t CREATED = 1, DELETED = 2, CANCELLED = CREATED | DELETED;
constexpr std::uint32_t NO_GROUP = UINT32_MAX;

// The queue's keys in dense form: entities and pending update groups are numbered in order of
// their first entry.
struct QueueIndex {
  std::vector<std::int64_t> ids;            // every entry, ascending
  std::vector<std::uint32_t> entity_of;     // per entry
  std::vector<std::uint32_t> group_of;      // per entry: its pending update group, or NO_GROUP
  std::vector<const EntityKey*> entities;   // per entity number
  std::vector<std::uint8_t> entity_flags;   // per entity: CREATED, DELETED
  std::vector<std::uint32_t> group_sizes;   // per group
  std::unordered_map<EntityKey, std::uint32_t, EntityHash> entity_numbers;
};

Result<QueueIndex> read_queue_index(db::Connection& conn) {
  auto stmt = conn.prepare(QUEUE_KEYS);
  if (!stmt) return std::unexpected(stmt.error());
  QueueIndex index;
  std::unordered_map<GroupKey, std::uint32_t, GroupHash> group_numbers;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const db::Row row = stmt->row();
    auto id = row.i64(0);
    if (!id) return std::unexpected(id.error());
    auto operation = row.text(1);
    if (!operation) return std::unexpected(operation.error());
    auto entity_type = row.text(2);
    if (!entity_type) return std::unexpected(entity_type.error());
    auto entity_id = row.text(3);
    if (!entity_id) return std::unexpected(entity_id.error());
    auto status = row.text(4);
    if (!status) return std::unexpected(status.error());

    const auto next_entity = static_cast<std::uint32_t>(index.entities.size());
    auto [it, inserted] =
        index.entity_numbers.try_emplace(EntityKey{std::move(*entity_type), std::move(*entity_id)}, next_entity);
    if (inserted) {
      index.entities.push_back(&it->first);
      index.entity_flags.push_back(0);
    }
    const std::uint32_t entity = it->second;
    if (is_one_of(*operation, CREATE_OPERATIONS)) index.entity_flags[entity] |= CREATED;
    if (is_one_of(*operation, DELETE_OPERATIONS)) index.entity_flags[entity] |= DELETED;
    std::uint32_t group = NO_GROUP;
    if (*status == "pending" && is_update_operation(*operation)) {
      const auto next_group = static_cast<std::uint32_t>(index.group_sizes.size());
      auto [g, new_group] = group_numbers.try_emplace(GroupKey{std::move(*operation), entity}, next_group);
      if (new_group) index.group_sizes.push_back(0);
      group = g->second;
      ++index.group_sizes[group];
    }
    index.ids.push_back(*id);
    index.entity_of.push_back(entity);
    index.group_of.push_back(group);
  }
  return index;
}

// Runs a prepared single-parameter statement once; returns the rows it changed.
Result<std::int64_t> run_with(db::Connection& conn, db::Statement& stmt, std::initializer_list<db::Param> params) {
  if (auto b = stmt.bind_all(params); !b) return std::unexpected(b.error());
  auto s = stmt.step();
  if (!s) return std::unexpected(s.error());
  const std::int64_t changed = conn.changes();
  if (auto r = stmt.reset(); !r) return std::unexpected(r.error());
  return changed;
}

// The merged payload of one group (entry ids ascending), or none when some payload is not a JSON
// object (the group then stays as it is).
std::optional<std::string> merge_group(const std::vector<std::int64_t>& ids,
                                       const std::unordered_map<std::int64_t, std::string>& payloads) {
  std::optional<json::Value> accumulator;
  for (std::int64_t id : ids) {
    auto parsed = json::parse(payloads.at(id));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    if (!accumulator) {
      accumulator = std::move(*parsed);
    } else {
      merge_update_payload(*accumulator, *parsed);
    }
  }
  return json::to_text(*accumulator);
}

Result<std::int64_t> compact_in_transaction(db::Connection& conn) {
  auto index = read_queue_index(conn);
  if (!index) return std::unexpected(index.error());

  // What to change, decided before anything changes: every entry of a cancelled entity goes; each
  // update group of an entity still queued becomes its first entry with the merged payload.
  std::vector<std::int64_t> deletes;
  std::vector<std::vector<std::int64_t>> group_entries;  // groups of two or more, ids ascending
  std::vector<std::uint32_t> slot_of_group(index->group_sizes.size(), NO_GROUP);
  std::vector<std::int64_t> grouped_ids;  // ascending, as the entries were read
  for (std::size_t i = 0; i < index->ids.size(); ++i) {
    const std::int64_t id = index->ids[i];
    if (index->entity_flags[index->entity_of[i]] == CANCELLED) {
      deletes.push_back(id);
      continue;
    }
    const std::uint32_t group = index->group_of[i];
    if (group == NO_GROUP || index->group_sizes[group] < 2) continue;
    if (slot_of_group[group] == NO_GROUP) {
      slot_of_group[group] = static_cast<std::uint32_t>(group_entries.size());
      group_entries.emplace_back();
    }
    group_entries[slot_of_group[group]].push_back(id);
    grouped_ids.push_back(id);
  }
  std::unordered_map<std::int64_t, std::string> payloads;
  if (!grouped_ids.empty()) {
    auto read = conn.prepare("SELECT payload FROM sync_queue WHERE id = ?1");
    if (!read) return std::unexpected(read.error());
    for (std::int64_t id : grouped_ids) {
      if (auto b = read->bind_all({id}); !b) return std::unexpected(b.error());
      auto has = read->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) return std::unexpected(Error(std::string(db::NO_ROWS)));
      auto payload = read->row().text(0);
      if (!payload) return std::unexpected(payload.error());
      payloads.emplace(id, std::move(*payload));
      if (auto r = read->reset(); !r) return std::unexpected(r.error());
    }
  }
  std::vector<std::pair<std::int64_t, std::string>> updates;
  for (const auto& ids : group_entries) {
    auto merged = merge_group(ids, payloads);
    if (!merged) continue;
    updates.emplace_back(ids.front(), std::move(*merged));
    deletes.insert(deletes.end(), ids.begin() + 1, ids.end());
  }

  // Apply in ascending id, so each page of the table is visited once however large the queue.
  std::sort(deletes.begin(), deletes.end());
  std::sort(updates.begin(), updates.end());
  auto remove = conn.prepare("DELETE FROM sync_queue WHERE id = ?1");
  if (!remove) return std::unexpected(remove.error());
  auto update = conn.prepare("UPDATE sync_queue SET payload = ?1 WHERE id = ?2");
  if (!update) return std::unexpected(update.error());
  std::int64_t removed = 0;
  auto next_update = updates.begin();
  for (std::int64_t id : deletes) {
    for (; next_update != updates.end() && next_update->first < id; ++next_update) {
      if (auto r = run_with(conn, *update, {next_update->second, next_update->first}); !r) return std::unexpected(r.error());
    }
    auto r = run_with(conn, *remove, {id});
    if (!r) return std::unexpected(r.error());
    removed += *r;
  }
  for (; next_update != updates.end(); ++next_update) {
    if (auto r = run_with(conn, *update, {next_update->second, next_update->first}); !r) return std::unexpected(r.error());
  }

  for (std::size_t e = 0; e < index->entities.size(); ++e) {
    if (index->entity_flags[e] != CANCELLED) continue;
    const EntityKey& key = *index->entities[e];
    if (auto r = delete_local_entity(conn, key.first, key.second); !r) return std::unexpected(r.error());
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
