// The command table of the whole pages area: cached pages, the page cache, search, views, local edits,
// workspaces, the local user and favorites (each area's adapters over its store in src/page_cache).
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> pages_commands();

}  // namespace tamri::commands
