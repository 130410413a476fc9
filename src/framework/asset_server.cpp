/*
 * Turns a request path into bytes and a content type, and writes a content-security policy as
 * text. serve_asset reduces the path to a table key, tries its fallbacks in turn, then has
 * asset_content_type judge the entry that was found. That judgement goes from the ".svg" ending to
 * the file signature to the extension. render_csp stands apart and works only on the directives
 * and sources it is given.
 */
#include "framework/asset_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/log.hpp"

namespace tamri::framework {
namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t offset = 0) {
  // The length test must come first, because substr throws when the offset lies past the end.
  // "WEBP" at offset 8 needs at least 12 bytes.
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

using namespace std::string_view_literals;

// Known file signatures; a match decides the content type before the extension is consulted.
std::optional<std::string_view> sniff(std::string_view b) {
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  // Both marks are needed: RIFF is a container shared with other formats, and bytes 4 to 7 between
  // the marks hold a size that varies.
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
  // The sv suffix keeps the zero bytes, giving a length of 4. Built from a plain pointer, the view
  // would end at the first zero, be empty and match every file.
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "wOFF"sv) || starts_with_bytes(b, "wOF2"sv)) return "application/font-woff";
  if (starts_with_bytes(b, "\x00\x01\x00\x00"sv) || starts_with_bytes(b, "OTTO"sv)) return "application/font-sfnt";
  if (starts_with_bytes(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(b, "\x1f\x8b"sv)) return "application/gzip";
  if (starts_with_bytes(b, "PK\x03\x04"sv)) return "application/zip";
  // The literal is split because a hex escape takes every hex digit that follows, so the "a" of
  // "asm" would be read as part of the escape.
  if (starts_with_bytes(b,
                        "\x00"
                        "asm"sv))
    return "application/wasm";
  if (starts_with_bytes(b, "ftyp"sv, 4)) return "video/mp4";
  if (starts_with_bytes(b, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
  if (starts_with_bytes(b, "ID3"sv)) return "audio/mpeg";
  if (starts_with_bytes(b, "OggS"sv)) return "audio/ogg";
  return std::nullopt;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: tolower is undefined for negative values other than
  // EOF, which bytes above 127 can be where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view by_extension(std::string_view path) {
  // Only the last segment is searched for a dot, so "v1.2/readme" has no extension, while
  // "v1.2/app.min.JS" yields "js".
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = lower(name.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"ico", "image/vnd.microsoft.icon"},
      {"csv", "text/csv"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
  }};
  for (const auto& [e, type] : table) {
    if (e == ext) return type;
  }
  return "text/html";
}

}  // namespace

std::string asset_content_type(std::string_view path, std::string_view bytes) {
  // This test is case-sensitive and ignores the bytes. "logo.SVG" goes on to the signatures and,
  // if none matches, still gets the SVG type from the lower-cased extension.
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (auto sniffed = sniff(bytes)) return std::string(*sniffed);
  return std::string(by_extension(path));
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  // With no "?" or "#" the search gives npos and the whole path is kept. "/notes/?x=1" becomes
  // "/notes/", then "/notes", then "notes"; a lone "/" is emptied by the first trim and becomes
  // "index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::string key = path.empty() ? std::string("index.html") : std::string(path);

  std::string served = key;
  std::optional<std::string> bytes = table.get(served);
  // Each fallback is built from `key`, not from the previous candidate: "notes/7" leads to
  // "notes/7.html", "notes/7/index.html" and finally "index.html". An entry that fails to
  // decompress also counts as a miss and moves on to the next.
  if (!bytes) {
    log::debug(ASSETS_LOG_TARGET, "Asset `{}` not found; fallback to {}.html", key, key);
    served = key + ".html";
    bytes = table.get(served);
  }
  if (!bytes) {
    log::debug(ASSETS_LOG_TARGET, "Asset `{}` not found; fallback to {}/index.html", key, key);
    served = key + "/index.html";
    bytes = table.get(served);
  }
  if (!bytes) {
    log::debug(ASSETS_LOG_TARGET, "Asset `{}` not found; fallback to index.html", key);
    served = "index.html";
    bytes = table.get(served);
  }
  if (!bytes) return std::nullopt;
  // The type follows the entry served, not the request, so a deep link answered with the entry
  // page is typed as that page. It must be computed before the moves below empty both strings.
  std::string type = asset_content_type(served, *bytes);
  return ServedAsset{std::move(served), std::move(*bytes), std::move(type)};
}

std::string render_csp(const CspDirectives& directives, std::span<const std::string> script_sources) {
  if (directives.empty()) return {};
  std::string out;
  auto append = [&](std::string_view name, std::string sources) {
    if (!out.empty()) out += "; ";
    out += name;
    if (!sources.empty()) {
      out += ' ';
      out += sources;
    }
  };
  for (const auto& [name, sources] : directives) {
    std::string all = sources;
    // The extra sources are added only where this directive exists; none is created for them.
    // "default-src 'self'" and "script-src 'self'" with the source 'sha256-x' give "default-src
    // 'self'; script-src 'self' 'sha256-x'".
    if (name == "script-src") {
      for (const auto& s : script_sources) all += (all.empty() ? "" : " ") + s;
    }
    append(name, std::move(all));
  }
  return out;
}

}  // namespace tamri::framework
