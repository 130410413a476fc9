// Sign-in through the system browser: oauth_loopback_redirect_uri (the redirect URI for a provider)
// and oauth_loopback_authorize (a task: opens the authorization URL and waits for the redirect on the
// loopback listener, answering {code, state, error}). The listener itself is in sign_in/loopback.hpp.
#pragma once

#include <span>

#include "commands/dispatch.hpp"

namespace tamri::commands {

std::span<const CommandEntry> oauth_commands();

}  // namespace tamri::commands
