/*
 * Finds out how the running program was installed and puts a verified package in its place.
 * install_package chooses by bundle type: an AppImage is swapped by a rename within its own
 * folder, while a deb or rpm is written to a temporary folder and handed to a package tool.
 * run_tool starts the child processes for both detection and installation and captures their
 * output, from which failure_reason picks one line for the error message.
 */
#include "updater/install.hpp"

#include "base/os_error.hpp"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/relaunch.hpp"

extern char** environ;

namespace tamri::updater {
namespace {

std::string os_error(int err) { return os_error_text(err); }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    // A write may take fewer bytes than asked, so the written prefix is dropped and the loop goes
    // on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

struct ToolRun {
  int exit_code = -1;  // -1: ended by a signal
  std::string output;  // standard output and error together
};

// Starts argv[0] (looked up in PATH) without a shell, standard input from /dev/null, and waits.
Result<ToolRun> run_tool(const std::vector<std::string>& args) {
  int fds[2];
  // Both ends close on exec, so the child keeps only the copies made on descriptors 1 and 2. A
  // write end left open elsewhere would hold back the end of file that the read loop waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // posix_spawnp wants char* rather than const char*, so argv points into this mutable copy, which
  // must stay unchanged until the call returns.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns the error number instead of setting errno. The parent's own write end is
  // already closed here, or the read loop would never see the end of the output.
  if (rc != 0) {
    ::close(fds[0]);
    return fail("cannot start " + args.front() + ": " + os_error(rc));
  }
  ToolRun run;
  char buf[4096];
  // The output is drained before waitpid: a child that fills the pipe blocks in its write and
  // would never exit if the parent waited first.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Why a package tool failed: the first line of its output that reports an error, else its last line.
std::string failure_reason(std::string_view output) {
  std::string last;
  while (!output.empty()) {
    const auto nl = output.find('\n');
    auto line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // The match is case-sensitive. "Reading", "error: x", "Done" gives "error: x"; without the
    // middle line it gives "Done". Blank lines are skipped above, so output with nothing else
    // gives an empty string.
    if (line.find("error") != std::string_view::npos) return std::string(line);
    last = line;
  }
  return last;
}

// Appends the executable's path to the query and takes exit status 0 as ownership. A tool that
// cannot be started counts as "not owned", not as an error, so detection can go on to the next
// one.
bool owned_by_package(const std::vector<std::string>& query, const std::filesystem::path& exe) {
  std::vector<std::string> args = query;
  args.push_back(exe.string());
  auto run = run_tool(args);
  return run && run->exit_code == 0;
}

Result<void> install_with_tool(const VerifiedPackage& package, std::vector<std::string> tool,
                               std::string_view extension) {
  if (tool.empty()) return fail("no package tool configured");
  std::string tmpl = (std::filesystem::temp_directory_path() / "tamri-update-XXXXXX").string();
  // mkdtemp fills in the X characters inside tmpl itself and creates the folder for this user
  // only, so dir must be built from tmpl afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return fail("cannot create a folder for the package: " + os_error(errno));
  const std::filesystem::path dir(tmpl);
  const auto file = dir / ("tamri-desktop-update" + std::string(extension));
  // The steps run in a lambda so that every early return in it still reaches the removal of the
  // folder below.
  auto result = [&]() -> Result<void> {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot write the package: " + os_error(errno));
    auto written = write_all(fd, package.bytes());
    if (written && ::fsync(fd) != 0) written = fail(os_error(errno));
    ::close(fd);
    if (!written) return fail("cannot write the package: " + written.error().message);

    // Taken before "pkexec" goes in front, so that the error names the package tool. As a non-root
    // user, {"dpkg", "-i"} becomes pkexec dpkg -i followed by the package path.
    const std::string name = tool.front();
    if (::geteuid() != 0) tool.insert(tool.begin(), "pkexec");
    tool.push_back(file.string());
    auto run = run_tool(tool);
    if (!run) return std::unexpected(run.error());
    if (run->exit_code != 0) {
      std::string message = name + " failed with " +
                            (run->exit_code < 0 ? std::string("a signal")
                                                : "exit status " + std::to_string(run->exit_code));
      if (auto why = failure_reason(run->output); !why.empty()) message += ": " + why;
      return fail(message);
    }
    return ok();
  }();
  std::error_code ec;
  // The error_code overload reports a failed removal in ec, which is ignored, so cleanup does not
  // change the result of the installation.
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace

std::optional<Bundle> detect_bundle() {
  // An unset or empty variable falls through to the package queries, each of which starts a
  // process and waits for it.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0') {
    return Bundle{.type = BundleType::AppImage, .appimage = appimage};
  }
  auto exe = framework::current_executable();
  if (!exe) return std::nullopt;
  if (owned_by_package({"dpkg", "-S"}, *exe)) return Bundle{.type = BundleType::Deb};
  if (owned_by_package({"rpm", "-qf"}, *exe)) return Bundle{.type = BundleType::Rpm};
  return std::nullopt;
}

Result<void> replace_file_atomically(const std::filesystem::path& link, std::string_view bytes) {
  // A symbolic link stays; the file it names is replaced.
  std::error_code ec;
  // canonical fails for a path that does not exist, so this function replaces a file but does not
  // create a missing one.
  const auto target = std::filesystem::canonical(link, ec);
  if (ec) return fail("cannot replace " + link.string() + ": " + ec.message());
  const auto fail_with = [&](const std::string& why) { return fail("cannot replace " + target.string() + ": " + why); };
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return fail_with(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail_with("not a regular file");
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // For /opt/T.AppImage it is /opt/.T.AppImage.update- plus six characters chosen by mkostemp.
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail_with(os_error(errno));
  auto done = write_all(fd, bytes);
  // mkostemp creates the file with mode 0600, so without this step an AppImage would lose its
  // execute bits. The mask drops the file type from st_mode: 0100755 becomes 0755.
  if (done && ::fchmod(fd, st.st_mode & 07777) != 0) done = fail(os_error(errno));
  // The data is flushed before the rename; otherwise a crash could leave the target's name on
  // incomplete contents.
  if (done && ::fsync(fd) != 0) done = fail(os_error(errno));
  // The descriptor is closed in either case, but a close error counts only when nothing failed
  // earlier, so the first cause is the one reported.
  if (::close(fd) != 0 && done) done = fail(os_error(errno));
  if (done && ::rename(tmpl.c_str(), target.c_str()) != 0) done = fail(os_error(errno));
  if (!done) {
    ::unlink(tmpl.c_str());
    return fail_with(done.error().message);
  }
  // The rename itself reaches the disk with the folder.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok();
}

Result<void> install_package(const VerifiedPackage& package, const Bundle& bundle, const UpdaterOptions& options) {
  switch (bundle.type) {
    case BundleType::AppImage: return replace_file_atomically(bundle.appimage, package.bytes());
    case BundleType::Deb: return install_with_tool(package, options.deb_install, ".deb");
    case BundleType::Rpm: return install_with_tool(package, options.rpm_install, ".rpm");
  }
  return fail("unknown bundle type");
}

}  // namespace tamri::updater
