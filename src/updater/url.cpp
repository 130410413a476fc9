#include "updater/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace tamri::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string get_part(CURLU* h, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(h, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// "scheme:" at the start: letters first, then letters, digits, "+", "-" or ".".
bool has_scheme(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  if (!has_scheme(text)) return fail("relative URL without a base");
  UrlHandle h(curl_url());
  if (!h) return fail("out of memory");
  const std::string input(text);
  if (const auto rc = curl_url_set(h.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  return Url{.text = get_part(h.get(), CURLUPART_URL), .scheme = get_part(h.get(), CURLUPART_SCHEME)};
}

std::string Url::redacted() const {
  UrlHandle h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return text;
  curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
  return get_part(h.get(), CURLUPART_URL);
}


}  // namespace tamri::updater
