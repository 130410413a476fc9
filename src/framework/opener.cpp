#include "framework/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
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
  if (rc != 0) return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail("Launcher \"" + launcher_.front() + "\" failed with " +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))));
  }
  return ok();
}

}  // namespace tamri::framework
