/*
 * Performs the GET behind a health check with libcurl's easy interface and sorts the result into
 * reachable, other status or failed. build sets the lasting options once on a single easy handle;
 * get resets the per-probe state and lends the handle a parsed URL for one transfer. The handle
 * keeps raw pointers into Impl, so Impl lives on the heap and keeps its address when a HealthProbe
 * is moved.
 */
#include "sync_engine/health_probe.hpp"

#include <curl/curl.h>

#include <csignal>
#include <mutex>

namespace tamri::sync_engine {

// A base ending in "/api//" gives "/api/health" at the end. An empty base gives just "/health",
// which get refuses as not absolute and reports as Failed.
std::string health_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += "/health";
  return url;
}

namespace {

// The standard reason phrases of the HTTP status registry.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Bodies up to this size are read and dropped so the connection stays usable; a longer one ends
// the transfer (its status is known by then).
constexpr std::size_t DRAIN_LIMIT = 64 * 1024;

// Body bookkeeping for one transfer; cut lets get tell a transfer ended on purpose by drain_body
// from a real write failure.
struct Drain {
  std::size_t seen = 0;
  bool cut = false;
};

std::size_t drain_body(char*, std::size_t size, std::size_t count, void* user) {
  auto* drain = static_cast<Drain*>(user);
  const std::size_t n = size * count;
  // libcurl may deliver a body in several chunks, so the total builds up across calls. A body of
  // exactly 65536 bytes passes; the chunk that takes the total to 65537 or beyond is refused.
  drain->seen += n;
  if (drain->seen > DRAIN_LIMIT) {
    drain->cut = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return n;
}

}  // namespace

void init_http_library() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it has returned, so none goes on with the
  // library half set up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

struct HealthProbe::Impl {
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  Drain drain;
  // Also covers the early return in build when an option is refused: the handle is freed together
  // with impl.
  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
  }
};

HealthProbe::HealthProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defaulted here because unique_ptr needs the complete
// Impl to delete it. A moved-from probe has a null impl_, so get must not be called on it.
HealthProbe::HealthProbe(HealthProbe&&) noexcept = default;
HealthProbe& HealthProbe::operator=(HealthProbe&&) noexcept = default;
HealthProbe::~HealthProbe() = default;

Result<HealthProbe> HealthProbe::build(std::chrono::milliseconds timeout) {
  // With CURLOPT_NOSIGNAL set below, libcurl leaves SIGPIPE alone, so the process has to ignore it
  // by itself.
  ignore_sigpipe();
  init_http_library();
  auto impl = std::make_unique<Impl>();
  impl->easy = curl_easy_init();
  if (impl->easy == nullptr) return fail("could not create an HTTP handle");
  CURL* e = impl->easy;
  CURLcode rc = CURLE_OK;
  // Keeps the first error and skips the options after it, so a single check at the end covers the
  // list. curl_easy_setopt is variadic and reads a long for numeric options, so those values must
  // be passed as long.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, opt, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_ERRORBUFFER, impl->error);
  set(CURLOPT_WRITEFUNCTION, &drain_body);
  set(CURLOPT_WRITEDATA, &impl->drain);
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  return HealthProbe(std::move(impl));
}

ProbeOutcome HealthProbe::get(const std::string& url) {
  CURL* e = impl_->easy;
  // An empty buffer means "no message" at the end of get; without the reset, text from an earlier
  // probe could be reported for this one.
  impl_->error[0] = '\0';
  impl_->drain = Drain{};
  // kind starts as Failed, so the failing paths below only have to fill in error.
  ProbeOutcome out;

  // Parse without guessing a scheme: a text that is not an absolute URL is not fetched.
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    out.error = "out of memory";
    return out;
  }
  const CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  if (uc != CURLUE_OK) {
    out.error = curl_url_strerror(uc);
    curl_url_cleanup(parsed);
    return out;
  }
  curl_easy_setopt(e, CURLOPT_CURLU, parsed);
  const CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // The easy handle outlives parsed, so it must let go of the pointer before the clean-up;
  // otherwise it would keep a dangling one.
  curl_easy_setopt(e, CURLOPT_CURLU, nullptr);
  curl_url_cleanup(parsed);

  // An overlong body ends in a write error although the server did answer. A 200 with a 100 KiB
  // body therefore counts as Reachable, while a time-out halfway through a body is Failed even if
  // its status had already arrived.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && impl_->drain.cut && status != 0)) {
    out.status = status;
    // 204 is Reachable; 304 or 503 is Status. A redirect that libcurl follows is not seen here,
    // only the response it leads to.
    out.kind = status >= 200 && status <= 299 ? ProbeOutcome::Kind::Reachable : ProbeOutcome::Kind::Status;
    return out;
  }
  out.error = impl_->error[0] != '\0' ? std::string(impl_->error) : std::string(curl_easy_strerror(rc));
  return out;
}

}  // namespace tamri::sync_engine
