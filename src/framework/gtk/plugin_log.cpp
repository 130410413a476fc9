// The log plugin: sets up the log facility when the application is built, with its outputs on standard
// output and "Tamri.log" in the application's log folder. The file takes every record down to Debug; the
// terminal shows Info and above, or what TAMRI_LOG asks for ("debug", "warn", "error"). Its front-end
// command is not granted.
#include <glib.h>

#include <cstdlib>
#include <string>

#include "base/log.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

// GLib, GTK and WebKit messages of this process go to the same facility under the windowing layer's
// target (with the message's domain below it), which is capped at Info like the other library layers.
GLogWriterOutput write_glib_record(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string_view message;
  std::string target(log::target::WINDOWING);
  for (gsize i = 0; i < count; ++i) {
    const auto* text = static_cast<const char*>(fields[i].value);
    if (text == nullptr) continue;
    const std::string_view key(fields[i].key);
    const std::string_view value = fields[i].length < 0
                                       ? std::string_view(text)
                                       : std::string_view(text, static_cast<std::size_t>(fields[i].length));
    if (key == "MESSAGE") {
      message = value;
    } else if (key == "GLIB_DOMAIN" && !value.empty()) {
      target += "::" + std::string(value);
    }
  }
  log::Level ours = log::Level::Debug;
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    ours = log::Level::Error;
  } else if (level & G_LOG_LEVEL_WARNING) {
    ours = log::Level::Warn;
  } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    ours = log::Level::Info;
  }
  log::write(ours, target, message);
  return G_LOG_WRITER_HANDLED;
}

class LogPlugin final : public ShellPlugin {
 public:
  std::string_view name() const override { return "log"; }

  Result<void> initialize_shell(Shell& shell) override {
    const std::string variable(log::CONSOLE_LEVEL_VARIABLE);
    log::Settings settings{.console = log::Settings::Console::Stdout,
                           .console_level = log::console_level_from(std::getenv(variable.c_str()))};
    if (auto dir = shell.app.app_log_dir()) settings.log_dir = *dir;
    log::init(settings);
    // GLib takes one writer per process.
    static const bool routed = (g_log_set_writer_func(write_glib_record, nullptr, nullptr), true);
    (void)routed;
    return ok();
  }

  bool invoke_shell(std::string_view, Invocation&, Shell&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> log_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace tamri::framework::gtk
