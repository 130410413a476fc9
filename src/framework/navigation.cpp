#include "framework/navigation.hpp"

#include <algorithm>
#include <cctype>

#include "framework/channel.hpp"

namespace tamri::framework {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme in lower case ("" when the text does not start with one).
std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(uri.substr(0, colon));
}

// Where the authority of "scheme://authority/path" ends (the start of its path); npos without one.
std::size_t authority_end(std::string_view uri, std::size_t authority_start) {
  const auto end = uri.find_first_of("/?#", authority_start);
  return end == std::string_view::npos ? uri.size() : end;
}

std::size_t authority_start(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (scheme.empty()) return std::string_view::npos;
  const auto rest = scheme.size() + 1;
  if (uri.substr(rest, 2) != "//") return std::string_view::npos;
  return rest + 2;
}

std::string_view path_of(std::string_view uri) {
  const auto start = authority_start(uri);
  if (start == std::string_view::npos) return {};
  const auto path_start = authority_end(uri, start);
  const auto path_end = uri.find_first_of("?#", path_start);
  return uri.substr(path_start, (path_end == std::string_view::npos ? uri.size() : path_end) - path_start);
}

bool on_sign_in_origin(const NavigationRules& rules, std::string_view uri) {
  if (rules.sign_in_endpoint.empty()) return false;
  const auto origin = origin_of(uri);
  return !origin.empty() && origin == origin_of(rules.sign_in_endpoint);
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto start = authority_start(uri);
  if (start == std::string_view::npos) return {};
  std::string_view authority = uri.substr(start, authority_end(uri, start) - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return scheme_of(uri) + "://" + lower(authority);
}

bool openable_outside(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  if (scheme == "mailto") return uri.size() > scheme.size() + 1;
  return (scheme == "http" || scheme == "https") && !origin_of(uri).empty();
}

bool is_sign_in_entry(const NavigationRules& rules, std::string_view uri) {
  return on_sign_in_origin(rules, uri) && path_of(uri) == path_of(rules.sign_in_endpoint);
}

bool top_frame_may_show(const NavigationRules& rules, std::string_view uri, bool sign_in_running) {
  if (is_on_origin(uri, rules.app_origin)) return true;
  return sign_in_running && on_sign_in_origin(rules, uri);
}

NavigationVerdict decide_navigation(const NavigationRules& rules, const NavigationRequest& request) {
  const std::string_view target = request.target;
  // No second window: what would open one goes to the desktop, or nowhere.
  if (request.new_window) return openable_outside(target) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
  // Local files reach the page only through the program's own scheme: a file dropped outside the
  // page's drop zones must not replace the app with the file's view.
  if (scheme_of(target) == "file") return NavigationVerdict::Refuse;
  if (is_on_origin(target, rules.app_origin)) return NavigationVerdict::Allow;
  if (on_sign_in_origin(rules, target) && (request.sign_in_running || is_sign_in_entry(rules, target))) {
    return NavigationVerdict::Allow;
  }
  switch (request.cause) {
    case NavigationCause::Link:
      return openable_outside(target) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
    case NavigationCause::Form: return NavigationVerdict::Refuse;
    case NavigationCause::Other: break;
  }
  // A script or a redirect: a frame inside the page may load it; the top frame is held to
  // top_frame_may_show once its response arrives.
  return NavigationVerdict::Allow;
}

}  // namespace tamri::framework
