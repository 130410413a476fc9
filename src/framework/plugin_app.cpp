// The app module: the application's name, version and identifier from its configuration.
#include "framework/call.hpp"
#include "framework/plugin.hpp"
#include "json/writer.hpp"

namespace tamri::framework {
namespace {

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool invoke(std::string_view command, Invocation& invocation, PluginHost& host) override {
    const AppConfiguration& config = host.app_context().config;
    // An unknown command leaves the pointer null, so `invoke` returns false without touching the
    // responder and the router answers that the command was not found. For "version" the pointer
    // is `&config.version`; pointing into the configuration avoids a copy.
    const std::string* value = command == "name"         ? &config.product_name
                               : command == "version"    ? &config.version
                               : command == "identifier" ? &config.identifier
                                                         : nullptr;
    if (value == nullptr) return false;
    // The string is turned into JSON text first because the responder is given JSON, as with the
    // "null" other plugins resolve with.
    invocation.responder.resolve(json::quoted(*value));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace tamri::framework
