#include "commands/oauth.hpp"

#include "commands/oauth_loopback.hpp"

namespace tamri::commands {
namespace {

void redirect_uri_command(framework::Call& c) {
  auto provider = c.string("provider");
  if (!provider) return;
  c.answer(oauth::loopback_redirect_uri(*provider), [](const std::string& uri) { return json::quoted(uri); });
}

// Runs on the shared runtime: the argument is taken here, inside the task. The listener's settings
// are the defaults unless the host registered its own.
void authorize_command(framework::Call& c) {
  auto auth_url = c.string("auth_url");
  if (!auth_url) return;
  const auto settings = c.app().state().get<oauth::LoopbackSettings>();
  c.answer(oauth::authorize(*auth_url, c.app().opener(), settings ? *settings : oauth::LoopbackSettings{}),
           [](const oauth::OAuthLoopbackResult& r) { return oauth::to_json(r); });
}

constexpr CommandEntry COMMANDS[] = {
    {"oauth_loopback_redirect_uri", redirect_uri_command},
    {"oauth_loopback_authorize", authorize_command, /*task=*/true},
};

}  // namespace

std::span<const CommandEntry> oauth_commands() { return COMMANDS; }

}  // namespace tamri::commands
