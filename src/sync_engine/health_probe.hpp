// The server health probe shared by the sync engine and the reachability check: a GET of
// "{base without trailing slashes}/health" with no body, no credentials of the program's own and no
// headers of its own. Only http and https are fetched, redirects included (at most 10 are followed).
// The server counts as reachable exactly when the final response has a status from 200 to 299; the
// body is never used (a short one is drained so the connection can be reused, a long one is cut off).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tamri::sync_engine {

// The probe URL for a base URL: every trailing "/" removed, then "/health".
std::string health_url(std::string_view base_url);

// "404 Not Found"; "599 <unknown status code>" when the number has no standard reason phrase.
std::string status_text(long status);

// What one probe found.
struct ProbeOutcome {
  enum class Kind { Reachable, Status, Failed };
  Kind kind = Kind::Failed;
  long status = 0;    // Reachable and Status: the final response's status
  std::string error;  // Failed: the HTTP client's error text

  bool reachable() const { return kind == Kind::Reachable; }
};

// An HTTP client for health probes; one instance serves many probes on one thread at a time and
// keeps its connections between them.
class HealthProbe {
 public:
  // A client whose every request is bounded as a whole by `timeout`. Building one also makes a
  // write to a peer that closed its socket an error instead of a signal that ends the process.
  static Result<HealthProbe> build(std::chrono::milliseconds timeout);

  HealthProbe(HealthProbe&&) noexcept;
  HealthProbe& operator=(HealthProbe&&) noexcept;
  ~HealthProbe();

  // GET of the URL as given (callers pass health_url of a base).
  ProbeOutcome get(const std::string& url);

 private:
  struct Impl;
  explicit HealthProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Sets SIGPIPE to be ignored for the whole process; writes to a closed socket then fail with
// EPIPE. Called by HealthProbe::build.
void ignore_sigpipe();

// The HTTP library's process-wide set-up, once (HealthProbe::build makes sure of it). Done on the
// thread that starts the engine, it cannot race the library's clean-up when the process ends early.
void init_http_library();

}  // namespace tamri::sync_engine
