// File commands: cached server files and pending uploads on disk, the file-cache accounting and
// eviction, and the rewriting of file URLs inside cached page content.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/dispatch.hpp"
#include "db/connection.hpp"

namespace tamri::commands {

std::span<const CommandEntry> file_commands();

// Replaces every occurrence of old_url by new_url in the stored content of cached pages; the number of
// pages changed. Refuses an empty old_url and URLs that could not stand inside a JSON string as they are.
Result<std::int64_t> rewrite_file_urls_in_pages(db::Connection& conn, std::string_view old_url,
                                                std::string_view new_url);

}  // namespace tamri::commands
