// The process plugin: exit with a code, and restart, which starts the same executable again with the
// same arguments and environment and then ends this process.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "framework/call.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/shell.hpp"

extern char** environ;

namespace tamri::framework::gtk {
namespace {

// The path of the running executable. After an update replaced the file, the kernel names the old
// one "... (deleted)"; the new file at the same path is the one to start. An AppImage runs from a
// mount that ends with it, so the image itself is started instead.
Result<std::string> executable_path() {
  if (const char* image = std::getenv("APPIMAGE"); image != nullptr && *image != '\0') return std::string(image);
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return fail(std::string("cannot find the executable: ") + std::strerror(errno));
  path.resize(static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.emplace_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

Result<void> start_again() {
  auto exe = executable_path();
  if (!exe) return std::unexpected(exe.error());
  std::vector<std::string> args = process_arguments();
  if (args.empty()) args.push_back(*exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe->c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail("failed to restart " + *exe + ": " + std::strerror(rc));
  return ok();
}

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  bool invoke(std::string_view command, Invocation& invocation, Shell& shell) override {
    if (command == "exit") {
      Call call(std::move(invocation), shell.app);
      auto code = call.i64("code");
      if (!code) return true;
      call.resolve_null();
      shell.quit(static_cast<int>(*code));
      return true;
    }
    if (command == "restart") {
      if (auto started = start_again(); !started) {
        log::error("tamri::process", "process: {}", started.error().message);
        invocation.responder.reject(started.error().message);
        return true;
      }
      invocation.responder.resolve("null");
      shell.quit(0);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace tamri::framework::gtk
