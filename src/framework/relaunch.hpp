// Starting the program again after an update: the process plugin's restart calls `relaunch`.
//
// The program started is the file the program runs from now, as installed: the AppImage file when
// running from one ($APPIMAGE), else the executable's path. After a package upgrade /proc/self/exe
// names the old, deleted file ("/usr/bin/tamri (deleted)"), so the path is used, never the link
// itself, so the new version starts rather than the old one. The arguments are the original ones
// (from /proc/self/cmdline), the environment is kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tamri::framework {

// The path of the running executable, without the " (deleted)" mark of a replaced file.
Result<std::filesystem::path> current_executable();

struct RelaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> argv;  // the original arguments, argv[0] included
};

// What `relaunch` would start.
Result<RelaunchCommand> relaunch_command();

// Replaces this process by a fresh start of the program with the same arguments. Every descriptor
// but standard input, output and error is closed on the way. Returns only when that fails.
Result<void> relaunch();

}  // namespace tamri::framework
