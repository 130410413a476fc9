/*
 * Connects front-end calls to the sync queue functions of sync_engine. Each handler takes a pooled
 * connection, rejects the call with the pool's message when there is none, and otherwise hands the
 * engine's result to the call as JSON text or as an error. The handlers share the app's replay
 * pass state: listing the pending entries begins a pass, deletes, failure marks and dirty-flag
 * clears touch it, and the outcome report ends it. Compaction consults the same state before it
 * runs. COMMANDS ties the command names and argument readers to the handlers, and dispatch reaches
 * them through sync_commands.
 */
#include "commands/sync.hpp"

#include <array>
#include <string>

#include "base/log.hpp"
#include "commands/command_support.hpp"
#include "json/fast.hpp"
#include "sync_engine/compaction.hpp"
#include "sync_engine/discard.hpp"
#include "sync_engine/engine.hpp"
#include "sync_engine/queue.hpp"
#include "sync_engine/replay_pass.hpp"

namespace tamri::commands {
namespace {

namespace se = sync_engine;

constexpr std::string_view TARGET = "tamri_desktop_lib::commands::sync";

// The totals of one replay pass; absent members are 0.
struct ReplayOutcome {
  std::int64_t synced = 0;
  std::int64_t failed = 0;
  std::int64_t conflicts = 0;
};

// Both readers below use this one table, so the checked and the in-place path accept the same keys
// for the same members.
constexpr std::array<json::Field<ReplayOutcome>, 3> OUTCOME_FIELDS = {{
    json::field<&ReplayOutcome::synced>("synced"),
    json::field<&ReplayOutcome::failed>("failed"),
    json::field<&ReplayOutcome::conflicts>("conflicts"),
}};

json::Read<ReplayOutcome> read_replay_outcome(const json::Value& v) {
  return json::read_record(v, "ReplayOutcome", OUTCOME_FIELDS);
}

bool fast_replay_outcome(json::FastValue& v, ReplayOutcome& out) { return json::fast_record(v, OUTCOME_FIELDS, out); }

// Answers the pending number alone, as a bare JSON number: 3 pending entries give the text 3. The
// other counts read with it are dropped here.
void get_sync_queue_count(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  // conn is a result around a pooled handle, so it must be tested before the double dereference in
  // the next step reaches the connection itself.
  if (!conn) return c.reject(conn.error().message);
  auto counts = se::read_queue_counts(**conn);
  c.answer(counts, [](const se::QueueCounts& n) { return std::to_string(n.pending); });
}

void get_sync_queue_entries(Call& c, db::DbPool& pool) {
  // Taken before the pass begins, so a call rejected for want of a connection leaves no pass open.
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  // Only the replay lists the pending entries: its pass starts here.
  auto& pass = se::replay_pass_state(c.app());
  // Begun before the read: otherwise a compaction could run between the listing and the start of
  // the pass and remove entries the caller is about to replay. An empty list is a success as well,
  // so this handler leaves the pass open then too, and report_replay_outcome is still needed to
  // end it.
  pass.begin();
  auto entries = se::list_sync_entries(**conn, se::EntryFilter::Pending);
  if (!entries) pass.end();  // the pass ends without a report
  c.answer(entries, se::entries_to_json);
}

// Reads only, without touching the replay pass state, so it can be called during a pass or outside
// one.
void get_failed_sync_entries(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::list_sync_entries(**conn, se::EntryFilter::FailedOrConflict), se::entries_to_json);
}

// Every entry the server has not received, in any status. Unlike get_sync_queue_entries it starts no
// replay pass: screens read it to show their own unsent values over the server's copies.
void get_unsent_sync_entries(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::list_sync_entries(**conn, se::EntryFilter::Unsent), se::entries_to_json);
}

void delete_sync_queue_entry(Call& c, db::DbPool& pool, std::int64_t entry_id) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  // Touched before the delete and whatever the delete returns. The same step precedes the failure
  // mark and the dirty-flag clear below, the other queue changes made while a pass runs.
  se::replay_pass_state(c.app()).touch();
  c.answer(se::delete_sync_entry(**conn, entry_id));
}

void mark_sync_entry_failed(Call& c, db::DbPool& pool, std::int64_t entry_id, const std::string& error,
                            const std::string& kind) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  se::replay_pass_state(c.app()).touch();
  c.answer(se::mark_sync_entry_failed(**conn, entry_id, error, kind));
}

// Leaves the replay pass state alone, unlike the delete and failure-mark handlers. The force flag
// goes to the engine unchanged, which alone decides what it permits.
void retry_sync_entry(Call& c, db::DbPool& pool, std::int64_t entry_id, bool force) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::retry_sync_entry(**conn, entry_id, force));
}

// The engine's answer has two layers: an error rejects the call, while a success may or may not
// carry an upload whose file has to go. Both kinds of success answer null.
void discard_sync_entry(Call& c, db::DbPool& pool, std::int64_t entry_id) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  auto upload = se::discard_sync_entry(**conn, entry_id);
  if (!upload) return c.reject(upload.error().message);
  // Reached only after the discard has succeeded, so a failed discard never costs the entry its
  // file.
  if (*upload) {
    // The folder is resolved only now; when it cannot be, the file stays and the answer is still null.
    if (auto data_dir = c.app().app_data_dir()) se::remove_discarded_upload(*data_dir, **upload);
  }
  c.resolve_null();
}

void compact_sync_queue(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  // Starts at 0 because the lambda below may not run at all. A compaction skipped for a running
  // pass and one that found nothing to remove therefore give the same answer, while an engine
  // error replaces the 0 and reaches the caller.
  Result<std::int64_t> removed = 0;
  se::replay_pass_state(c.app()).compact_unless_replaying([&] { removed = se::compact_queue(**conn); });
  c.answer(removed, [](std::int64_t n) { return std::to_string(n); });
}

void clear_dirty_flag(Call& c, db::DbPool& pool, const std::string& entity_type, const std::string& entity_id) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  se::replay_pass_state(c.app()).touch();
  c.answer(se::clear_dirty_flag(**conn, entity_type, entity_id));
}

void enqueue_sync_entry(Call& c, db::DbPool& pool, const std::string& operation, const std::string& entity_type,
                        const std::string& entity_id, const std::string& payload) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  // The payload is passed on as the text it arrived as, and the new entry's id is answered as a
  // bare JSON number.
  c.answer(se::insert_sync_entry(**conn, operation, entity_type, entity_id, payload),
           [](std::int64_t id) { return std::to_string(id); });
}

// Ends the pass that get_sync_queue_entries began. A rejection from here concerns only the status
// that follows, so the caller need not report again to close the pass.
void report_replay_outcome(Call& c, db::DbPool& pool, const ReplayOutcome& outcome) {
  log::info(TARGET, "sync: replay outcome \u2014 {} synced, {} failed, {} conflicts", outcome.synced, outcome.failed,
            outcome.conflicts);
  // The pass is over, whether or not the status can be published.
  se::replay_pass_state(c.app()).end();
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  // The status comes from the queue as it stands now, not from the reported totals, which are only
  // logged. If a pass reports 5 synced and 0 failed but one entry was queued meanwhile, that entry
  // is in the counts published.
  auto counts = se::read_queue_counts(**conn);
  if (!counts) return c.reject(counts.error().message);
  se::emit_sync_status(c.app(), se::sync_status_for_counts(*counts), *counts);
  c.resolve_null();
}

// The descriptors after Db must follow the order and types of the handler's parameters after the
// pool. Their quoted names are the argument keys the front end sends, so renaming one changes the
// command's interface, whereas renaming a handler's parameter does not.
constexpr CommandEntry COMMANDS[] = {
    {"get_sync_queue_count", command<get_sync_queue_count, Db>},
    {"get_sync_queue_entries", command<get_sync_queue_entries, Db>},
    {"get_failed_sync_entries", command<get_failed_sync_entries, Db>},
    {"get_unsent_sync_entries", command<get_unsent_sync_entries, Db>},
    {"delete_sync_queue_entry", command<delete_sync_queue_entry, Db, I64<"entry_id">>},
    {"mark_sync_entry_failed", command<mark_sync_entry_failed, Db, I64<"entry_id">, Str<"error">, Str<"kind">>},
    {"retry_sync_entry", command<retry_sync_entry, Db, I64<"entry_id">, Bool<"force">>},
    {"discard_sync_entry", command<discard_sync_entry, Db, I64<"entry_id">>},
    {"compact_sync_queue", command<compact_sync_queue, Db>},
    {"clear_dirty_flag", command<clear_dirty_flag, Db, Str<"entity_type">, Str<"entity_id">>},
    {"enqueue_sync_entry",
     command<enqueue_sync_entry, Db, Str<"operation">, Str<"entity_type">, Str<"entity_id">, Str<"payload">>},
    {"report_replay_outcome",
     command<report_replay_outcome, Db, Arg<"outcome", ReplayOutcome, read_replay_outcome, fast_replay_outcome>>},
};

}  // namespace

std::span<const CommandEntry> sync_commands() { return COMMANDS; }

}  // namespace tamri::commands
