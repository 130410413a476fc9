// The adapters of cached favorites and their local changes over page_cache/favorites.hpp.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> favorites_commands();

}  // namespace tamri::commands
