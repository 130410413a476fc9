// The structured-database commands: thin adapters over the area's storage (database_cache/store.hpp),
// records (database_cache/records.hpp) and queue payloads (database_cache/payloads.hpp).
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> database_commands();

}  // namespace tamri::commands
