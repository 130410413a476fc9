#include "sync_engine/compaction.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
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

constexpr std::uint8_t CREATED = 1, DELETED = 2, CANCELLED = CREATED | DELETED;
constexpr std::uint32_t NO_GROUP = UINT32_MAX;

// A hash index from keys to the numbers 0..n-1 they were given in order, in one flat array of slots:
// a queue of tens of thousands of entries gives as many keys, and a table of nodes (one allocation and
// a pointer chase each) makes the work per entry grow with the queue's size.
class NumberIndex {
 public:
  // The number of the key with `hash` for which `same(number)` holds, or, when there is none, `next`
  // (which the caller then gives to the key).
  template <class Same>
  std::uint32_t find_or_add(std::size_t hash, std::uint32_t next, Same&& same) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].number == NO_GROUP) {
        slots_[i] = {hash, next};
        ++count_;
        return next;
      }
      if (slots_[i].hash == hash && same(slots_[i].number)) return slots_[i].number;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t number = NO_GROUP;
  };
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.number == NO_GROUP) continue;
      std::size_t i = s.hash & (slots_.size() - 1);
      while (slots_[i].number != NO_GROUP) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

std::size_t mix(std::size_t a, std::size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)); }

// The queue's keys in dense form: entities and pending update groups are numbered in order of
// their first entry. Entity keys (type and id) sit one after the other in `key_bytes`.
struct QueueIndex {
  std::vector<std::int64_t> ids;         // every entry, ascending
  std::vector<std::uint32_t> entity_of;  // per entry
  std::vector<std::uint32_t> group_of;   // per entry: its pending update group, or NO_GROUP
  std::string key_bytes;
  struct EntityKey {
    std::size_t at;
    std::uint32_t type_size, id_size;
  };
  std::vector<EntityKey> entities;         // per entity number
  std::vector<std::uint8_t> entity_flags;  // per entity: CREATED, DELETED
  std::vector<std::uint32_t> group_sizes;  // per group

  std::string_view type_of(std::uint32_t e) const {
    return std::string_view(key_bytes).substr(entities[e].at, entities[e].type_size);
  }
  std::string_view id_of(std::uint32_t e) const {
    return std::string_view(key_bytes).substr(entities[e].at + entities[e].type_size, entities[e].id_size);
  }
};

// A TEXT column as stored, without a copy (valid until the statement moves on); the row's own reading
// words any failure (another type, text that is not UTF-8).
Result<std::string_view> text_at(const db::Row& row, int index) {
  if (auto view = row.text_view(index); view && valid_utf8(*view)) return *view;
  auto text = row.text(index);
  if (!text) return std::unexpected(text.error());
  return row.text_view(index).value_or(std::string_view());
}

Result<QueueIndex> read_queue_index(db::Connection& conn) {
  auto stmt = conn.prepare(QUEUE_KEYS);
  if (!stmt) return std::unexpected(stmt.error());
  QueueIndex index;
  NumberIndex entity_numbers, group_numbers;
  // Update operations by name (a handful), so a group's key is two numbers.
  std::vector<std::string> update_operations;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> group_keys;  // per group: operation, entity
  const std::hash<std::string_view> hash;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    const db::Row row = stmt->row();
    auto id = row.i64(0);
    if (!id) return std::unexpected(id.error());
    auto operation = text_at(row, 1);
    if (!operation) return std::unexpected(operation.error());
    auto entity_type = text_at(row, 2);
    if (!entity_type) return std::unexpected(entity_type.error());
    auto entity_id = text_at(row, 3);
    if (!entity_id) return std::unexpected(entity_id.error());
    auto status = text_at(row, 4);
    if (!status) return std::unexpected(status.error());

    const auto next_entity = static_cast<std::uint32_t>(index.entities.size());
    const std::uint32_t entity = entity_numbers.find_or_add(
        mix(hash(*entity_type), hash(*entity_id)), next_entity,
        [&](std::uint32_t e) { return index.type_of(e) == *entity_type && index.id_of(e) == *entity_id; });
    if (entity == next_entity) {
      index.entities.push_back({index.key_bytes.size(), static_cast<std::uint32_t>(entity_type->size()),
                                static_cast<std::uint32_t>(entity_id->size())});
      index.key_bytes.append(*entity_type).append(*entity_id);
      index.entity_flags.push_back(0);
    }
    if (is_one_of(*operation, CREATE_OPERATIONS)) index.entity_flags[entity] |= CREATED;
    if (is_one_of(*operation, DELETE_OPERATIONS)) index.entity_flags[entity] |= DELETED;
    std::uint32_t group = NO_GROUP;
    if (*status == "pending" && is_update_operation(*operation)) {
      auto op = std::find(update_operations.begin(), update_operations.end(), *operation);
      if (op == update_operations.end()) op = update_operations.emplace(op, *operation);
      const auto op_number = static_cast<std::uint32_t>(op - update_operations.begin());
      const auto next_group = static_cast<std::uint32_t>(index.group_sizes.size());
      group = group_numbers.find_or_add(mix(op_number, entity), next_group, [&](std::uint32_t g) {
        return group_keys[g] == std::pair{op_number, entity};
      });
      if (group == next_group) {
        index.group_sizes.push_back(0);
        group_keys.emplace_back(op_number, entity);
      }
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
      if (auto r = run_with(conn, *update, {next_update->second, next_update->first}); !r)
        return std::unexpected(r.error());
    }
    auto r = run_with(conn, *remove, {id});
    if (!r) return std::unexpected(r.error());
    removed += *r;
  }
  for (; next_update != updates.end(); ++next_update) {
    if (auto r = run_with(conn, *update, {next_update->second, next_update->first}); !r)
      return std::unexpected(r.error());
  }

  for (std::uint32_t e = 0; e < index->entities.size(); ++e) {
    if (index->entity_flags[e] != CANCELLED) continue;
    if (auto r = delete_local_entity(conn, index->type_of(e), index->id_of(e)); !r) return std::unexpected(r.error());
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

Result<std::int64_t> compact_queue(db::Connection& conn) { return db::in_transaction(conn, compact_in_transaction); }

}  // namespace tamri::sync_engine
