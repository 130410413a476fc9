// The updater plugin: registered with its settings from the configuration ("updater": endpoints and the
// public key that verifies packages). Endpoints must use HTTPS; the update task drives the checks.
#include "framework/plugin.hpp"

namespace tamri::framework {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Result<void> initialize(PluginHost& host) override {
    auto it = host.app_context().config.plugins.find("updater");
    if (it == host.app_context().config.plugins.end()) return fail("missing updater settings");
    const Value& settings = it->second;
    auto endpoints = settings.find("endpoints");
    auto pubkey = settings.find("pubkey");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() || pubkey == settings.end() ||
        !pubkey->is_string()) {
      return fail("invalid updater settings: endpoints and pubkey are required");
    }
    for (const auto& e : *endpoints) {
      if (!e.is_string() || !e.get<std::string>().starts_with("https://")) {
        return fail("invalid updater settings: endpoints must use HTTPS");
      }
    }
    return ok();
  }

  bool invoke(std::string_view, Invocation&, PluginHost&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace tamri::framework
