// Real HTTPS and real signatures for updater tests: a test CA and a certificate for 127.0.0.1 made
// with the openssl tool, the file server of https_server.py, and minisign key pairs made with the
// minisign tool. Everything lives in a temporary folder made at run time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"

// Builds what an updater test needs for HTTPS downloads of signed files. The fixture first makes a
// CA, then a server key and a certificate signed by that CA, and starts the Python server last,
// because the server is given both files; the server's first output line is read as its port. The
// signer drives the minisign tool and returns its files as base64 text. Both classes run their
// tools through run_command and throw with the tool's log when a step fails. The environment is
// declared here because posix_spawnp takes it as an argument.
extern char** environ;

namespace tamri::test {

// Runs a program without a shell, its output to `log` (or discarded); returns its exit status.
inline int run_command(const std::vector<std::string>& args, const std::filesystem::path& log = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Opened for appending, so several commands that share a log leave their output one after
  // another.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order they were added, so descriptor 1 is already the log when it is
  // copied to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv needs writable char pointers, so it points into this copy, which has to live until the
  // spawn call returns.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // 127 is what a shell reports for a command it cannot find, so callers see a missing tool as an
  // ordinary failure.
  if (rc != 0) return 127;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal gives 128 plus its number: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  // The stream is a temporary and closes at the end of this statement, so a tool started next
  // reads the whole file.
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
  // The length counts a closing NUL: 3 input bytes give 5, which is 4 characters and the NUL cut
  // off below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// An HTTPS server on 127.0.0.1 serving `dir/www`, with a certificate from a CA made for this run.
class HttpsFixture {
 public:
  explicit HttpsFixture(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(www());
    const auto d = dir_.string();
    const auto log = dir_ / "openssl.log";
    // Stops at the first failing step, since the later ones read the files of the earlier ones.
    auto must = [&](const std::vector<std::string>& args) {
      if (run_command(args, log) != 0) throw std::runtime_error("openssl failed: " + slurp(log));
    };
    // The self-signed CA. -nodes leaves the key without a passphrase, so nothing prompts, and the
    // two extensions mark the certificate as one that may sign others, which verifiers ask of an
    // issuer.
    must({"openssl",
          "req",
          "-x509",
          "-newkey",
          "ec",
          "-pkeyopt",
          "ec_paramgen_curve:prime256v1",
          "-nodes",
          "-keyout",
          d + "/ca.key",
          "-out",
          d + "/ca.pem",
          "-days",
          "2",
          "-subj",
          "/CN=Tamri Test CA",
          "-addext",
          "basicConstraints=critical,CA:TRUE",
          "-addext",
          "keyUsage=critical,keyCertSign,cRLSign"});
    must({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"});
    // The address goes into subjectAltName because TLS clients match an IP host against that
    // entry, not against the common name.
    write_file(dir_ / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // A new CA has no serial file yet, so -CAcreateserial makes one.
    must({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
          "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext"});
    start_server();
  }
  ~HttpsFixture() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  std::filesystem::path www() const { return dir_ / "www"; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::string url(std::string_view path) const {
    // The path is appended as it is, so it has to begin with a slash.
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // The request paths the server saw, in order.
  std::vector<std::string> requests() const { return ProcessResult{.out = slurp(dir_ / "requests.log")}.out_lines(); }

 private:
  void start_server() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string script = std::string(TAMRI_FIXTURES_DIR) + "/../support/https_server.py";
    // Without the system interpreter the bare name is used, which posix_spawnp looks up in PATH.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, script, www().string(), (dir_ / "server.pem").string(),
                                     (dir_ / "server.key").string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The server's standard output becomes the pipe through which it reports its port; its
    // standard error stays that of the test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start " + python);
    }
    // The parent has closed its own write end by now, so a server that exits before printing gives
    // end of file and an empty line instead of a read that blocks.
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    // An empty line becomes port 0 and is reported below; a line that does not start with a number
    // makes std::stoi throw instead.
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ == 0) throw std::runtime_error("the HTTPS test server did not start");
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A minisign key pair made with the minisign tool (no password).
class MinisignSigner {
 public:
  explicit MinisignSigner(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    // -W makes a key without a password, so neither this call nor a later signature prompts; -f
    // replaces a key pair already in the folder.
    if (run_command({"minisign", "-G", "-f", "-W", "-p", pub().string(), "-s", key().string()},
                    dir_ / "minisign.log") != 0) {
      throw std::runtime_error("minisign -G failed: " + slurp(dir_ / "minisign.log"));
    }
  }
  // The public key as the updater settings carry it: base64 of the public-key file.
  std::string pubkey() const { return base64(slurp(pub())); }
  // The base64 of the file's .minisig, prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:0\tfile:package") const {
    std::vector<std::string> args = {"minisign", "-S",          "-s", key().string(),
                                     "-m",       file.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    if (run_command(args, dir_ / "minisign.log") != 0)
      throw std::runtime_error("minisign -S failed: " + slurp(dir_ / "minisign.log"));
    // minisign writes the signature beside the signed file, so that file's folder has to be
    // writable.
    return base64(slurp(file.string() + ".minisig"));
  }

 private:
  std::filesystem::path pub() const { return dir_ / "test.pub"; }
  std::filesystem::path key() const { return dir_ / "test.key"; }
  std::filesystem::path dir_;
};

}  // namespace tamri::test
