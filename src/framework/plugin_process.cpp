// The process plugin: exit with a code, and restart, which starts the same executable again with the
// same arguments and environment and then ends this process.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.hpp"
#include "framework/call.hpp"
#include "framework/plugin.hpp"
#include "framework/relaunch.hpp"

extern char** environ;

namespace tamri::framework {
namespace {

// Starts the installed program again with the same arguments and environment; this process then ends
// through the event loop, so the window closes normally.
Result<void> start_again() {
  auto cmd = relaunch_command();
  if (!cmd) return std::unexpected(cmd.error());
  std::vector<char*> argv;
  for (auto& a : cmd->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, cmd->program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail("failed to restart " + cmd->program.string() + ": " + std::strerror(rc));
  return ok();
}

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  bool invoke(std::string_view command, Invocation& invocation, PluginHost& host) override {
    if (command == "exit") {
      Call call(std::move(invocation), host.app_handle());
      auto args = call.take<I64<"code">>();
      if (!args) return true;
      call.resolve_null();
      host.quit(static_cast<int>(std::get<0>(*args)));
      return true;
    }
    if (command == "restart") {
      if (auto started = start_again(); !started) {
        log::error("tamri::process", "process: {}", started.error().message);
        invocation.responder.reject(started.error().message);
        return true;
      }
      invocation.responder.resolve("null");
      host.quit(0);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace tamri::framework
