#include "protocol/local_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/log.hpp"
#include "base/text.hpp"
#include "db/pool.hpp"
#include "file_cache/store.hpp"

namespace tamri::protocol {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::protocol";
constexpr std::string_view CACHE_TARGET = "tamri_desktop_lib::file_cache";

struct ParsedUri {
  std::string_view scheme;
  std::optional<std::string_view> host;  // none when the URI has no authority
  std::string_view path;                 // without query and fragment
};

std::optional<ParsedUri> parse_uri(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ParsedUri out;
  out.scheme = uri.substr(0, colon);
  auto rest = uri.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    auto authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto port = authority.rfind(':');
        port != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      authority = authority.substr(0, port);
    }
    out.host = authority;
  }
  out.path = rest;
  return out;
}

// The id the URI names, or nothing when the URI is not one of the accepted forms.
std::optional<std::string> id_of(std::string_view uri) {
  auto parsed = parse_uri(uri);
  if (!parsed) return std::nullopt;
  const bool local_scheme = parsed->scheme == "tamri-local" &&
                            (!parsed->host || parsed->host->empty() || *parsed->host == "localhost");
  const bool web_scheme = (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host &&
                          *parsed->host == "tamri-local.localhost";
  if (!local_scheme && !web_scheme) return std::nullopt;
  auto id = parsed->path;
  while (!id.empty() && id.front() == '/') id.remove_prefix(1);
  if (!file_cache::is_safe_stored_name(id)) return std::nullopt;
  return std::string(id);
}

bool valid_header_value(std::string_view v) {
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

framework::SchemeResponse serve_pending(const std::filesystem::path& data_dir, const std::string& id) {
  auto pending = file_cache::Folder::open_files(data_dir);
  if (pending) pending = pending->open_child("pending");
  if (!pending) {
    log::warn(TARGET, "protocol: failed to open the pending folder: {}", pending.error().message);
    return not_found_response();
  }
  // A descriptor of its own for the listing; the folder's stays open for the file.
  DIR* dir = ::fdopendir(::dup(pending->fd()));
  if (dir == nullptr) return not_found_response();
  std::optional<std::string> match;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (name.substr(0, file_cache::PARTIAL_PREFIX.size()) == file_cache::PARTIAL_PREFIX) continue;
    // The upload stored under this id: the id itself or the id followed by its extension.
    if (name == id || (name.size() > id.size() && name.substr(0, id.size()) == id && name[id.size()] == '.')) {
      match = std::string(name);
      break;
    }
  }
  ::closedir(dir);
  if (!match) return not_found_response();
  auto file = file_cache::open_file_in(*pending, *match);
  if (!file) {
    log::warn(TARGET, "protocol: failed to read pending file {}: {}", *match, file.error().message);
    return not_found_response();
  }
  return file_response(pending_upload_content_type(*match), *file);
}

}  // namespace

framework::SchemeResponse not_found_response() {
  framework::SchemeResponse r;
  r.status = 404;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = "not found";
  return r;
}

framework::SchemeResponse file_response(std::string_view content_type, const file_cache::OpenedFile& file) {
  if (!valid_header_value(content_type)) return not_found_response();
  framework::SchemeResponse r;
  r.status = 200;
  // A cached file is the server's content, not the app's: the view must not guess another type for it,
  // and a document among them runs in a sandbox of its own, so its scripts never run with any origin of
  // the app (nor reach its message channel). Only the app's own pages may read it across origins.
  r.headers = {{"Content-Type", std::string(content_type)},
               {"Access-Control-Allow-Origin", std::string(framework::APP_ORIGIN)},
               {"X-Content-Type-Options", "nosniff"},
               {"Content-Security-Policy", "sandbox"}};
  r.file = file.path;
  r.opened = file.fd;
  r.file_length = file.size;
  return r;
}

std::string_view pending_upload_content_type(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  const std::string ext = unicode_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},   {"png", "image/png"},         {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"pdf", "application/pdf"},   {"mp4", "video/mp4"},
      {"webm", "video/webm"}, {"mp3", "audio/mpeg"},    {"ogg", "audio/ogg"},         {"txt", "text/plain"},
      {"htm", "text/html"},   {"html", "text/html"},    {"json", "application/json"}, {"zip", "application/zip"},
  };
  for (const auto& [e, type] : types) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

framework::SchemeResponse local_file_response(const framework::AppHandle& app, std::string_view uri) {
  const auto id = id_of(uri);
  if (!id) {
    log::warn(TARGET, "protocol: rejected tamri-local URI {}", uri);
    return not_found_response();
  }
  auto pool = app.state().get<db::DbPool>();
  if (!pool) return not_found_response();
  auto conn = pool->get();
  if (!conn) {
    log::error(TARGET, "protocol: db pool unavailable: {}", conn.error().message);
    return not_found_response();
  }
  auto data_dir = app.app_data_dir();
  if (!data_dir) {
    log::error(TARGET, "protocol: app data dir unavailable: {}", data_dir.error().message);
    return not_found_response();
  }
  struct Found {
    std::string local_path;
    std::string content_type;
  };
  auto row = (*conn)->query_row("SELECT local_path, content_type FROM cached_files WHERE id = ?1", {*id},
                                [](const db::Row& r) -> Result<Found> {
                                  auto path = r.text(0);
                                  if (!path) return std::unexpected(path.error());
                                  auto type = r.text(1);
                                  if (!type) return std::unexpected(type.error());
                                  return Found{std::move(*path), std::move(*type)};
                                });
  if (!row) {
    // No row: nothing is served, so a cleared or delivered upload whose file is still on disk stays
    // unreachable. Only when the row cannot be read is the pending folder looked at, so that an upload
    // waiting to be sent still shows.
    if (row.error().message == db::NO_ROWS) return not_found_response();
    return serve_pending(*data_dir, *id);
  }

  if (auto touched = (*conn)->execute("UPDATE cached_files SET last_accessed_at = datetime('now') WHERE id = ?1",
                                      {*id});
      !touched) {
    log::warn(CACHE_TARGET, "file_cache: failed to stamp access on {}: {}", *id, touched.error().message);
  }
  auto file = file_cache::open_stored_file(*data_dir, row->local_path);
  if (!file) {
    const auto path = file_cache::path_in_files(*data_dir, row->local_path);
    log::warn(TARGET, "protocol: cached file missing on disk {}: {}", path ? path->string() : row->local_path,
              file.error().message);
    return not_found_response();
  }
  return file_response(row->content_type, *file);
}

void handle_local_file_request(const framework::AppHandle& app, framework::SchemeRequest request,
                               framework::SchemeResponder responder) {
  responder.respond(local_file_response(app, request.uri));
}

}  // namespace tamri::protocol
