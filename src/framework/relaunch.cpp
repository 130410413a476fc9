/*
 * Rebuilds the command line this process was started with and replaces the process by it.
 * `relaunch_command` picks the program and reads the arguments from /proc, and `relaunch` turns
 * them into C arrays, marks the open descriptors and calls execve. Each step that fails ends with
 * an error returned to the caller, and the old process keeps running.
 */
#include "framework/relaunch.hpp"

#include "base/os_error.hpp"
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace tamri::framework {
namespace {

std::string os_error(int err) { return os_error_text(err); }

// Marks every descriptor from 3 on close-on-exec, so nothing the old process held leaks into the new one.
void close_inherited_descriptors() {
#ifdef CLOSE_RANGE_CLOEXEC
  // Marking instead of closing keeps the descriptors usable if execve then fails. When the range
  // call is absent or refused, the loop below does the same one descriptor at a time.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    // The entries "." and ".." convert to 0 and are skipped with the standard streams. The
    // directory's own descriptor is left out because closedir ends it.
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  std::string text = path.string();
  constexpr std::string_view DELETED = " (deleted)";
  // "/usr/bin/tamri (deleted)" has 24 characters; dropping the 10 of the mark leaves
  // "/usr/bin/tamri", where an upgrade puts the new file.
  if (text.ends_with(DELETED)) text.resize(text.size() - DELETED.size());
  return std::filesystem::path(text);
}

Result<RelaunchCommand> relaunch_command() {
  RelaunchCommand cmd;
  // An empty APPIMAGE counts as unset.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0') {
    cmd.program = appimage;
  } else {
    auto exe = current_executable();
    if (!exe) return std::unexpected(exe.error());
    cmd.program = std::move(*exe);
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return fail("cannot read the program's arguments");
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // NUL-terminated arguments, one after the other.
  for (std::size_t start = 0; start < raw.size();) {
    const auto end = raw.find('\0', start);
    // "tamri\0\0-v\0" gives "tamri", "" and "-v": empty arguments are kept, so later ones hold
    // their positions. A last piece without its NUL is taken to the end.
    cmd.argv.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (cmd.argv.empty()) cmd.argv.push_back(cmd.program.string());
  return cmd;
}

Result<void> relaunch() {
  auto cmd = relaunch_command();
  if (!cmd) return std::unexpected(cmd.error());
  std::vector<char*> argv;
  // These pointers borrow from `cmd->argv`, which must stay unchanged until execve; the null
  // pointer added after them ends the array.
  for (auto& a : cmd->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  close_inherited_descriptors();
  ::execve(cmd->program.c_str(), argv.data(), environ);
  return fail("cannot start " + cmd->program.string() + ": " + os_error(errno));
}

}  // namespace tamri::framework
