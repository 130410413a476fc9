// Running the program and the probe in the test's display (tests run under xvfb-run): start with
// arguments and environment, wait with a time-out, read their output, take screenshots.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace tamri::test {

namespace fs = std::filesystem;

// Each test program runs as a forked process whose output goes to files, so a test can read what
// it has printed so far while it is still running. start() returns a Child holding the process id
// and the two file paths; the wait functions poll that id, and wait_until() polls for any other
// condition. Once a wait has returned a status the process is reaped, so its id must not be waited
// on or signalled again. For probe runs, parse_results() turns the collected output into the JSON
// values that ProbeRun holds by phase.
struct Child {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
  std::string stdout_text() const { return slurp(out); }
  std::string stderr_text() const { return slurp(err); }
};

// The child inherits the caller's environment with `env` applied on top. `dir` must exist, and two
// children running at once need different ones, as each start truncates the stdout and stderr
// files there.
inline Child start(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const fs::path& dir) {
  Child child{-1, dir / "stdout", dir / "stderr"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) {
      if (v == UNSET) {
        ::unsetenv(k.c_str());
      } else {
        ::setenv(k.c_str(), v.c_str(), 1);
      }
    }
    const int out = ::open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // These pointers borrow from `program` and `args`, which stay alive until execv replaces the
    // process. If execv fails, the child exits with 127.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  child.pid = pid;
  return child;
}

// The exit status (128 + signal when killed); none when the time ran out (the child is then killed).
inline std::optional<int> wait_exit(Child& child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, &status, 0);
  return std::nullopt;
}

// The exit status when the child has ended within `limit`, else none (the child keeps running).
inline std::optional<int> wait_exit_within(Child& child, std::chrono::milliseconds limit) {
  // The status is polled before the deadline is checked, so a limit of 0 still makes one poll: a
  // plain "is it still running?".
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// SIGTERM lets the program shut down by itself; wait_exit then reaps it.
inline void stop(Child& child) {
  ::kill(child.pid, SIGTERM);
  if (!wait_exit(child, std::chrono::seconds(10))) ::kill(child.pid, SIGKILL);
}

inline bool wait_until(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last check catches a condition that came true during the final sleep.
  return ready();
}

// Standard output of a shell command line (used for the X tools: xwininfo, import, convert).
inline std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The text with every placeholder replaced by its value.
inline std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    // The search resumes after the inserted value, so a value that contains its own placeholder is
    // not expanded again.
    for (auto pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + value.size())) {
      text.replace(pos, name.size(), value);
    }
  }
  return text;
}

struct ProbeRun {
  std::optional<int> exit;
  std::string out;
  std::string err;
  std::map<int, nlohmann::json> results;

  // A phase without a result gives a JSON null.
  nlohmann::json result(int phase = 0) const {
    auto it = results.find(phase);
    return it == results.end() ? nlohmann::json() : it->second;
  }
  // The added newline lets the first line match too; only whole, newline-terminated lines count.
  bool printed(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

inline std::map<int, nlohmann::json> parse_results(const std::string& out) {
  std::map<int, nlohmann::json> results;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("RESULT ")) continue;
    // For "RESULT 0 {}", the phase starts at 7, the space is at 8 and the JSON follows from 9.
    // Invalid JSON gives a discarded value instead of throwing.
    const auto space = line.find(' ', 7);
    results[std::stoi(line.substr(7, space - 7))] = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
  }
  return results;
}

}  // namespace tamri::test
