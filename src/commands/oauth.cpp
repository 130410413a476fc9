#include "commands/oauth.hpp"

#include "commands/command_support.hpp"
#include "sign_in/loopback.hpp"

namespace tamri::commands {
namespace {

void redirect_uri_command(Call& c, const std::string& provider) {
  c.answer(sign_in::loopback_redirect_uri(provider), [](const std::string& uri) { return json::quoted(uri); });
}

// Runs on the shared runtime: the argument is taken there, inside the task. The listener's settings
// are the defaults unless the host registered its own.
void authorize_command(Call& c, const std::string& auth_url) {
  const auto settings = c.app().state().get<sign_in::LoopbackSettings>();
  c.answer(sign_in::authorize(auth_url, c.app().opener(), settings ? *settings : sign_in::LoopbackSettings{}),
           [](const sign_in::OAuthLoopbackResult& r) { return sign_in::to_json(r); });
}

constexpr CommandEntry COMMANDS[] = {
    {"oauth_loopback_redirect_uri", command<redirect_uri_command, Str<"provider">>},
    {"oauth_loopback_authorize", command<authorize_command, Str<"auth_url">>, /*task=*/true},
};

}  // namespace

std::span<const CommandEntry> oauth_commands() { return COMMANDS; }

}  // namespace tamri::commands
