// Answers the web view's requests on the app's own origin from the asset table: the path (query and
// fragment cut off, one trailing and one leading "/" dropped, empty meaning "index.html") is looked up,
// then PATH.html, then PATH/index.html, then "index.html" itself, each miss logged at Debug
// ("Asset `{}` not found; fallback to {}"), so deep links of the front end's router reach the entry page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/asset_table.hpp"

namespace tamri::framework {

inline constexpr std::string_view ASSETS_LOG_TARGET = "tamri::assets";

struct ServedAsset {
  std::string path;  // the table key served, without the leading "/" ("index.html", "assets/x.js")
  std::string bytes;
  std::string content_type;
};

// None only when not even "index.html" is in the table.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// ".svg" is "image/svg+xml"; otherwise the bytes' file signature decides (PNG, JPEG, GIF, WebP, icons,
// fonts, PDF, archives, media), and without one the extension does (unknown: "text/html", none:
// "application/octet-stream").
std::string asset_content_type(std::string_view path, std::string_view bytes);

// A content-security policy as ordered directives, e.g. {"script-src", "'self'"}.
using CspDirectives = std::vector<std::pair<std::string, std::string>>;

// "name sources; name sources", with `script_sources` appended to the script-src directive.
// Empty when there are no directives.
std::string render_csp(const CspDirectives& directives, std::span<const std::string> script_sources);

}  // namespace tamri::framework
