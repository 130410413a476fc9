#include "framework/opener.hpp"

#include "base/os_error.hpp"
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>

extern char** environ;

namespace tamri::framework {

Result<void> LauncherOpener::open_url(std::string_view url) {
  if (launcher_.empty()) return fail("no launcher configured");
  std::vector<std::string> args = launcher_;
  args.emplace_back(url);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  // The launcher normally hands the URL over and exits; its status tells whether that worked. One that
  // keeps running (a browser started in the foreground) counts as opened and is reaped in the background.
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail(std::strerror(errno));
    if (std::chrono::steady_clock::now() >= give_up) {
      std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return ok();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("Launcher \"" + launcher_.front() + "\" failed with " +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))));
  }
  return ok();
}

}  // namespace tamri::framework
