// The adapters of page views, side sizes and failed prefetches over page_cache/page_views.hpp.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> page_views_commands();

}  // namespace tamri::commands
