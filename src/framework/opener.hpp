// Opens URLs with the desktop's default handler. Commands reach it through the application handle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tamri::framework {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the URL in the default browser (or the handler of its scheme); fails with the launcher's text.
  virtual Result<void> open_url(std::string_view url) = 0;
};

// Starts a launcher program with the URL as its one argument, never through a shell ("xdg-open" by
// default). Fails when the program cannot be started or exits with a non-zero status; a launcher still
// running after a few seconds counts as having opened the URL.
class LauncherOpener final : public Opener {
 public:
  explicit LauncherOpener(std::vector<std::string> launcher = {"xdg-open"}) : launcher_(std::move(launcher)) {}
  Result<void> open_url(std::string_view url) override;

 private:
  std::vector<std::string> launcher_;
};

}  // namespace tamri::framework
