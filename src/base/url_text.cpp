/*
 * Finds where the authority of a URL starts and ends, then cuts out what precedes its last '@'.
 * Text with no '@' there comes back unchanged.
 */
#include "base/url_text.hpp"

namespace tamri {
namespace {

// "scheme": a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string redact_url(std::string_view url) {
  std::size_t start = 0;
  if (auto sep = url.find("://"); sep != std::string_view::npos && is_scheme(url.substr(0, sep))) {
    start = sep + 3;
  } else if (url.starts_with("//")) {
    start = 2;
  }
  // Stopping here keeps an '@' in a path or query from being taken for user-info.
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

}  // namespace tamri
