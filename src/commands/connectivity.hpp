// The server connection commands: set_server_url stores the workspace server's base URL (trimmed of
// Unicode white space at both ends) in ServerUrlState, which the sync engine reads every cycle;
// check_server_reachable (a task command) probes "{base}/health" once with a client of its own whose
// requests are bounded by CONNECTIVITY_TIMEOUT, and answers true exactly for a final status 200-299.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"

namespace tamri::commands {

inline constexpr std::chrono::seconds CONNECTIVITY_TIMEOUT{5};

std::span<const CommandEntry> connectivity_commands();

// The text without the characters of the Unicode White_Space property at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// One reachability probe of the base URL (not trimmed), logging why it failed; never fails itself.
bool check_server_reachable(std::string_view server_url, std::chrono::milliseconds timeout);

}  // namespace tamri::commands
