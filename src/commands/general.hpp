// Commands that belong to no data area: greet, clear_local_cache and update_status.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> general_commands();

// "Hello, {name}! Welcome to Tamri Desktop." with the name as given.
std::string greeting(std::string_view name);

}  // namespace tamri::commands
