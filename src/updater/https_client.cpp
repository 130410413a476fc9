/*
 * Runs one blocking GET per call on a fresh libcurl easy handle and returns the whole body in
 * memory, or an error text. get forwards to download, which sets the options, points on_write at a
 * Transfer on its own stack and performs the request. on_write grows the body and reports each
 * chunk; it records an exception in the Transfer, so that download can tell it from libcurl's own
 * errors.
 */
#include "updater/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "updater/url.hpp"

namespace tamri::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// Lives on download's stack while curl_easy_perform runs; easy is borrowed from the unique_ptr
// there, not owned.
struct Transfer {
  std::string body;
  CURL* easy = nullptr;
  const HttpsClient::ChunkCallback* on_chunk = nullptr;
  bool failed_in_callback = false;
};

// libcurl's write callback: no exception may cross it.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    t->body.append(data, n);
    if (t->on_chunk != nullptr && *t->on_chunk) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      std::optional<std::uint64_t> total;
      // libcurl reports -1 when the size is unknown, so a negative length leaves total empty.
      if (length >= 0) total = static_cast<std::uint64_t>(length);
      (*t->on_chunk)(n, total);
    }
  } catch (...) {
    t->failed_in_callback = true;
    // A return value other than n makes libcurl abort the transfer; the flag then tells download
    // the cause.
    return 0;
  }
  return n;
}

std::string safe_url(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed ? parsed->redacted() : std::string("(invalid URL)");
}

}  // namespace

HttpsClient::HttpsClient(std::optional<std::filesystem::path> ca_bundle, std::string user_agent)
    : ca_bundle_(std::move(ca_bundle)), user_agent_(std::move(user_agent)) {
  // The global setup must come before the first handle and run once per process, however many
  // clients are constructed and on whatever threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> HttpsClient::get(const std::string& url, std::chrono::milliseconds timeout) const {
  return download(url, timeout, nullptr);
}

Result<std::string> HttpsClient::download(const std::string& url, std::chrono::milliseconds timeout,
                                          const ChunkCallback& on_chunk) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("could not start an HTTP request");
  CURL* h = easy.get();
  Transfer transfer{.easy = h, .on_chunk = &on_chunk};
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_bundle_) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle_->c_str());
    // Without this, a certificate directory built into libcurl would be trusted beside the given
    // bundle.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (transfer.failed_in_callback) return fail("request to " + safe_url(url) + " failed: out of memory");
    // libcurl may leave the error buffer empty, so the general text for the code is the fallback.
    const std::string detail = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    return fail("request to " + safe_url(url) + " failed: " + detail);
  }
  return std::move(transfer.body);
}

}  // namespace tamri::updater
