// The adapters of local page edits (create, update, delete while offline) over page_cache/page_edits.hpp.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> page_edits_commands();

}  // namespace tamri::commands
