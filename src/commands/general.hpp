// Commands that belong to no data area: greet, clear_local_cache and update_status.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "db/connection.hpp"

namespace tamri::commands {

std::span<const CommandEntry> general_commands();

// "Hello, {name}! Welcome to Tamri Desktop." with the name as given.
std::string greeting(std::string_view name);

// Empties every table of the local cache in one transaction: all of them or, on any failure, none.
// Answers the `local_path` of every stored file the cleared rows named (relative to "files"), read in
// the same transaction, for the caller to remove once it has committed. The schema and the queue's id
// sequence stay.
Result<std::vector<std::string>> clear_local_cache(db::Connection& conn);

}  // namespace tamri::commands
