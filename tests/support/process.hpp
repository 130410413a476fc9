// Runs a program to completion with the given standard input and extra environment, capturing its
// standard output and standard error (through files, so no pipe can fill up).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tamri::test {

// Runs a child program to its end and returns its exit code and both output streams. The input is
// written to a file in a new temporary folder, the child is forked with its three standard streams
// on files there, and the parent reads the output after the child has ended, then removes the
// folder. The helpers for temporary folders and whole-file reads serve the other test support code
// too.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;

  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    // A closing newline adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

inline std::filesystem::path make_temp_dir(const char* prefix = "tamri-test") {
  // mkdtemp replaces the six X characters in place, so it needs a writable string. The caller
  // removes the folder.
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  return std::filesystem::path(::mkdtemp(tmpl.data()));
}

inline std::string slurp(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `env` entries are set (an empty optional-like value "\x01unset" removes the variable).
inline ProcessResult run_process_args(const std::vector<std::string>& argv, const std::string& input,
                                      const std::map<std::string, std::string>& env);

inline ProcessResult run_process(const std::string& program, const std::string& input,
                                 const std::map<std::string, std::string>& env) {
  return run_process_args({program}, input, env);
}

// The program is argv[0], run with the arguments that follow it.
inline ProcessResult run_process_args(const std::vector<std::string>& argv, const std::string& input,
                                      const std::map<std::string, std::string>& env) {
  const auto dir = make_temp_dir("tamri-proc");
  const auto in_path = dir / "in", out_path = dir / "out", err_path = dir / "err";
  // The temporary stream closes here, so the input is on file before the child opens it.
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Changed after the fork, so the test's own environment stays as it was.
    for (const auto& [k, v] : env) {
      if (v == "\x01unset") {
        ::unsetenv(k.c_str());
      } else {
        ::setenv(k.c_str(), v.c_str(), 1);
      }
    }
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // execv does not search PATH, so argv[0] has to be a path; if it fails, the child exits with
    // 127.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessResult r;
  // A child ended by a signal gives 128 plus its number, so SIGKILL, 9, gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::filesystem::remove_all(dir);
  return r;
}

// Has to stay equal to the marker that run_process_args compares values with.
inline constexpr const char* UNSET = "\x01unset";

}  // namespace tamri::test
