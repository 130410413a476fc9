// The structured-database commands: thin adapters over the area's storage (commands/database_store.hpp),
// records (commands/database_records.hpp) and queue payloads (commands/database_payloads.hpp).
#pragma once

#include <span>

#include "commands/database_store.hpp"
#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> database_commands();

}  // namespace tamri::commands
