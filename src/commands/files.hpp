// File commands: cached server files and pending uploads on disk, the file-cache accounting and
// eviction, and the rewriting of file URLs inside cached page content (page_cache/pages.hpp).
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> file_commands();

}  // namespace tamri::commands
