// The adapters of cached workspaces and of the signed-in user over page_cache/workspaces.hpp.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> workspaces_commands();

}  // namespace tamri::commands
