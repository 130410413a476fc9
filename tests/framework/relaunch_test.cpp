// Relaunching the program: this test program doubles as the tiny program that relaunches itself.
// Started with TAMRI_RELAUNCH_PROBE set, it records what it sees before the tests would run, then
// relaunches (first step) or ends (second step).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/relaunch.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;

namespace {

// One record a line: step, executable (and whether the running image is the file now at that path),
// fd 9 open or not, the arguments separated by "|".
void record(const char* step) {
  std::ofstream out(std::getenv("TAMRI_RELAUNCH_OUT"), std::ios::app);
  const auto cmd = tamri::framework::relaunch_command();
  const auto exe = tamri::framework::current_executable();
  struct stat running {
  }, at_path{};
  const bool same = exe && ::stat("/proc/self/exe", &running) == 0 && ::stat(exe->c_str(), &at_path) == 0 &&
                    running.st_ino == at_path.st_ino && running.st_dev == at_path.st_dev;
  out << step << "\n"
      << (exe ? exe->string() : "?") << (same ? "" : " (another file)") << "\n"
      << (::fcntl(9, F_GETFD) >= 0 ? "fd open" : "fd closed") << "\n";
  for (const auto& a : cmd ? cmd->argv : std::vector<std::string>{}) out << a << "|";
  out << "\n";
}

const bool relaunch_probe = [] {
  const char* step = std::getenv("TAMRI_RELAUNCH_PROBE");
  if (step == nullptr) return false;
  record(step);
  if (std::string_view(step) != "first") std::_Exit(0);
  // A descriptor without close-on-exec must not reach the new process.
  ::dup2(::open("/dev/null", O_RDONLY), 9);
  if (std::getenv("TAMRI_RELAUNCH_REPLACE") != nullptr) {
    // An upgrade replaces the executable: /proc/self/exe now names a deleted file.
    const auto exe = *tamri::framework::current_executable();
    fs::copy_file(exe, exe.string() + ".new");
    fs::rename(exe.string() + ".new", exe);
  }
  ::setenv("TAMRI_RELAUNCH_PROBE", "second", 1);
  const auto failed = tamri::framework::relaunch();
  std::ofstream(std::getenv("TAMRI_RELAUNCH_OUT"), std::ios::app)
      << "relaunch failed: " << failed.error().message << "\n";
  std::_Exit(3);
}();

struct Probe {
  int exit_code;
  std::vector<std::string> lines;
};

Probe run_probe(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto out = fs::path(program).parent_path() / "records";
  fs::remove(out);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TAMRI_RELAUNCH_PROBE", "first", 1);
    ::setenv("TAMRI_RELAUNCH_OUT", out.c_str(), 1);
    ::unsetenv("TAMRI_RELAUNCH_REPLACE");
    ::unsetenv("APPIMAGE");
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::istringstream in(tamri::test::slurp(out));
  Probe p{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  for (std::string line; std::getline(in, line);) p.lines.push_back(line);
  return p;
}

}  // namespace

TEST(Relaunch, StartsTheInstalledProgramAgainWithTheSameArguments) {
  ASSERT_FALSE(relaunch_probe);
  const auto dir = tamri::test::make_temp_dir("tamri-relaunch");
  const auto program = dir / "tiny program";
  const auto appimage = dir / "Tamri.AppImage";
  fs::copy_file(*tamri::framework::current_executable(), program);
  fs::copy_file(program, appimage);
  const std::vector<std::string> args = {"tamri", "alpha", "two words", "", "--flag=\xc3\xbc"};
  const std::string joined = "tamri|alpha|two words||--flag=\xc3\xbc|";

  struct Case {
    const char* name;
    std::vector<std::string> env;
    fs::path first_exe;
    fs::path second_exe;
  };
  const Case cases[] = {
      {"the same executable", {}, program, program},
      // After an upgrade the new file at the same path starts, not the deleted old one.
      {"the executable replaced by an upgrade", {"TAMRI_RELAUNCH_REPLACE=1"}, program, program},
      {"the AppImage file", {"APPIMAGE=" + appimage.string()}, program, appimage},
  };
  for (const auto& c : cases) {
    const auto p = run_probe(program, args, c.env);
    ASSERT_EQ(p.exit_code, 0) << c.name;
    const std::vector<std::string> expected = {"first",  c.first_exe.string(),  "fd closed", joined,
                                               "second", c.second_exe.string(), "fd closed", joined};
    EXPECT_EQ(p.lines, expected) << c.name;
  }
  fs::remove_all(dir);
}
