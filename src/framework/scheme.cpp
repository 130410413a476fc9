/*
 * Decides whether a request comes from the app's page by the first evidence present: Origin, then
 * Referer, then the view's address.
 */
#include "framework/scheme.hpp"

#include <strings.h>

#include "framework/channel.hpp"

namespace tamri::framework {
namespace {

const std::string* header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    // Equal lengths are required first, so "origin" matches "Origin" but a longer name sharing
    // that beginning does not.
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), name.size()) == 0) return &v;
  }
  return nullptr;
}

}  // namespace

bool requested_by_app_page(const Headers& request_headers, std::string_view view_uri, std::string_view app_origin) {
  if (const std::string* origin = header(request_headers, "Origin")) return *origin == app_origin;
  if (const std::string* referer = header(request_headers, "Referer")) return is_on_origin(*referer, app_origin);
  return is_on_origin(view_uri, app_origin);
}

}  // namespace tamri::framework
