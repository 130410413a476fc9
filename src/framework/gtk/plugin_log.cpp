// The log plugin: sets up the log facility when the application is built, with its outputs on standard
// output and "Tamri.log" in the application's log folder. Its front-end command is not granted.
#include "base/log.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

class LogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "log"; }

  Result<void> initialize(Shell& shell) override {
    log::Settings settings{.console = log::Settings::Console::Stdout};
    if (auto dir = shell.app.app_log_dir()) settings.log_dir = *dir;
    log::init(settings);
    return ok();
  }

  bool invoke(std::string_view, Invocation&, Shell&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> log_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace tamri::framework::gtk
