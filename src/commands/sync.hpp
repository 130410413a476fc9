// The sync-queue commands: counts and listings, delete, failure marking, retry, discard, compaction,
// dirty-flag clearing, enqueueing and the replay outcome report. Each borrows one pooled connection;
// all but discard_sync_entry and compact_sync_queue run statement by statement without a transaction.
// Listing the pending entries starts a replay pass and report_replay_outcome ends it; meanwhile no
// compaction runs (see sync_engine/replay_pass.hpp), and compact_sync_queue answers 0.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> sync_commands();

}  // namespace tamri::commands
