#include "commands/sync.hpp"

#include <array>
#include <string>

#include "base/log.hpp"
#include "db/pool.hpp"
#include "json/reader.hpp"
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

json::Read<ReplayOutcome> read_replay_outcome(const json::Value& v) {
  static constexpr std::array<json::Field<ReplayOutcome>, 3> fields = {{
      {"synced", false, json::i64_field<ReplayOutcome, &ReplayOutcome::synced>},
      {"failed", false, json::i64_field<ReplayOutcome, &ReplayOutcome::failed>},
      {"conflicts", false, json::i64_field<ReplayOutcome, &ReplayOutcome::conflicts>},
  }};
  return json::read_record(v, "ReplayOutcome", fields);
}

void get_sync_queue_count(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  auto counts = se::read_queue_counts(**conn);
  c.answer(counts, [](const se::QueueCounts& n) { return std::to_string(n.pending); });
}

void get_sync_queue_entries(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  // Only the replay lists the pending entries: its pass starts here.
  auto& pass = se::replay_pass_state(c.app());
  pass.begin();
  auto entries = se::list_sync_entries(**conn, se::EntryFilter::Pending);
  if (!entries) pass.end();  // the pass ends without a report
  c.answer(entries, se::entries_to_json);
}

void get_failed_sync_entries(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::list_sync_entries(**conn, se::EntryFilter::FailedOrConflict), se::entries_to_json);
}

void delete_sync_queue_entry(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto entry_id = c.i64("entry_id");
  if (!entry_id) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  se::replay_pass_state(c.app()).touch();
  c.answer(se::delete_sync_entry(**conn, *entry_id));
}

void mark_sync_entry_failed(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto entry_id = c.i64("entry_id");
  if (!entry_id) return;
  auto error = c.string("error");
  if (!error) return;
  auto kind = c.string("kind");
  if (!kind) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  se::replay_pass_state(c.app()).touch();
  c.answer(se::mark_sync_entry_failed(**conn, *entry_id, *error, *kind));
}

void retry_sync_entry(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto entry_id = c.i64("entry_id");
  if (!entry_id) return;
  auto force = c.boolean("force");
  if (!force) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::retry_sync_entry(**conn, *entry_id, *force));
}

void discard_sync_entry(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto entry_id = c.i64("entry_id");
  if (!entry_id) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  auto upload = se::discard_sync_entry(**conn, *entry_id);
  if (!upload) return c.reject(upload.error().message);
  if (*upload) {
    // The folder is resolved only now; when it cannot be, the file stays and the answer is still null.
    if (auto data_dir = c.app().app_data_dir()) se::remove_discarded_upload(*data_dir, **upload);
  }
  c.resolve_null();
}

void compact_sync_queue(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  Result<std::int64_t> removed = 0;
  se::replay_pass_state(c.app()).compact_unless_replaying([&] { removed = se::compact_queue(**conn); });
  c.answer(removed, [](std::int64_t n) { return std::to_string(n); });
}

void clear_dirty_flag(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto entity_type = c.string("entity_type");
  if (!entity_type) return;
  auto entity_id = c.string("entity_id");
  if (!entity_id) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  se::replay_pass_state(c.app()).touch();
  c.answer(se::clear_dirty_flag(**conn, *entity_type, *entity_id));
}

void enqueue_sync_entry(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto operation = c.string("operation");
  if (!operation) return;
  auto entity_type = c.string("entity_type");
  if (!entity_type) return;
  auto entity_id = c.string("entity_id");
  if (!entity_id) return;
  auto payload = c.string("payload");
  if (!payload) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(se::insert_sync_entry(**conn, *operation, *entity_type, *entity_id, *payload),
           [](std::int64_t id) { return std::to_string(id); });
}

void report_replay_outcome(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto outcome = c.take<ReplayOutcome>("outcome", read_replay_outcome);
  if (!outcome) return;
  log::info(TARGET, "sync: replay outcome \u2014 {} synced, {} failed, {} conflicts", outcome->synced, outcome->failed,
            outcome->conflicts);
  // The pass is over, whether or not the status can be published.
  se::replay_pass_state(c.app()).end();
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  auto counts = se::read_queue_counts(**conn);
  if (!counts) return c.reject(counts.error().message);
  se::emit_sync_status(c.app(), se::sync_status_for_counts(*counts), *counts);
  c.resolve_null();
}

constexpr CommandEntry COMMANDS[] = {
    {"get_sync_queue_count", get_sync_queue_count},
    {"get_sync_queue_entries", get_sync_queue_entries},
    {"get_failed_sync_entries", get_failed_sync_entries},
    {"delete_sync_queue_entry", delete_sync_queue_entry},
    {"mark_sync_entry_failed", mark_sync_entry_failed},
    {"retry_sync_entry", retry_sync_entry},
    {"discard_sync_entry", discard_sync_entry},
    {"compact_sync_queue", compact_sync_queue},
    {"clear_dirty_flag", clear_dirty_flag},
    {"enqueue_sync_entry", enqueue_sync_entry},
    {"report_replay_outcome", report_replay_outcome},
};

}  // namespace

std::span<const CommandEntry> sync_commands() { return COMMANDS; }

}  // namespace tamri::commands
