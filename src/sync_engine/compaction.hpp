// Queue compaction: shrinks the sync queue before a replay, in one transaction that applies wholly or
// not at all.
//  1. Cancellation: every entity with both a create and a delete entry in the queue (whatever their
//     statuses and order) loses all its entries, and its local row goes too (delete_local_entity).
//     Creates: createPage, createRow, createProperty, createView, addFavorite; deletes: deletePage,
//     deleteRow, deleteProperty, deleteView, removeFavorite. A created database is never cancelled.
//  2. Merging: pending entries with the same update operation (LIKE 'update%'), entity type and id are
//     folded, in id order, into the one with the lowest id, which keeps its id and other columns; the
//     rest are deleted. A group in which some payload is not a JSON object is left as it is.
// Returns the number of entries deleted. Runs in time that grows with the queue's size (one read of
// the queue's keys, then changes by id), not with its square.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "json/writer.hpp"

namespace tamri::sync_engine {

Result<std::int64_t> compact_queue(db::Connection& conn);

// Folds a later update payload into the accumulated one, member by member:
//   base_updated_at: the earliest value stays (added only when the accumulator has none, null counts);
//   params, cells:   objects are joined one level deep, later members replacing earlier ones whole;
//                    any other combination takes the later value;
//   anything else:   the later value wins.
void merge_update_payload(json::Value& accumulator, const json::Value& later);

// Deletes the local row of an entity: "page", "database" (its page, then the database, whose
// properties, rows and views cascade), "row", "property", "view" or "favorite"; any other type
// deletes nothing. A missing row is no error.
Result<void> delete_local_entity(db::Connection& conn, std::string_view entity_type, std::string_view entity_id);

}  // namespace tamri::sync_engine
