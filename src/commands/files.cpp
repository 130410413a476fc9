#include "commands/files.hpp"

#include <functional>

#include "base/log.hpp"
#include "db/pool.hpp"
#include "db/transaction.hpp"
#include "file_cache/base64.hpp"
#include "file_cache/dirs.hpp"
#include "file_cache/eviction.hpp"
#include "file_cache/store.hpp"

namespace tamri::commands {
namespace {

namespace fc = tamri::file_cache;
constexpr std::string_view TARGET = "tamri_desktop_lib::commands::files";

// Decodes the text, resolves the data folder, makes sure the folders exist and checks the stored name:
// the steps every write command takes before touching the disk.
struct Prepared {
  std::string bytes;
  std::filesystem::path data_dir;
  std::string stored_name;
};

Result<Prepared> prepare_write(const framework::AppHandle& app, std::string_view data_base64, std::string_view id,
                               std::string_view filename) {
  auto bytes = fc::base64_decode(data_base64);
  if (!bytes) return std::unexpected(bytes.error());
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto dirs = fc::ensure_file_cache_dirs(*data_dir); !dirs) return std::unexpected(dirs.error());
  auto name = fc::stored_file_name(id, filename);
  if (!fc::is_safe_stored_name(name)) return fail("invalid stored file name: " + name);
  return Prepared{std::move(*bytes), std::move(*data_dir), std::move(name)};
}

// Stores a file and its row as one change: the bytes are written aside first, then, in one
// transaction, the row is written and the file put in place, and the transaction commits. Any failure
// leaves neither a new file without its row nor a row without its file (a file it replaced is put back).
Result<void> store_file_with_row(db::DbPool& pool, const Prepared& prepared, bool pending,
                                 const std::function<Result<void>(db::Connection&)>& write_row) {
  auto folder = fc::Folder::open_files(prepared.data_dir);
  if (folder && pending) folder = folder->open_child("pending");
  if (!folder) return std::unexpected(folder.error());
  auto aside = fc::AsideFile::write(std::move(*folder), prepared.bytes);
  if (!aside) return std::unexpected(aside.error());
  auto conn = pool.get();
  if (!conn) return std::unexpected(conn.error());
  auto stored = db::in_transaction(**conn, [&](db::Connection& c) -> Result<void> {
    if (auto row = write_row(c); !row) return row;
    return aside->put_in_place(prepared.stored_name);
  });
  if (!stored) return stored;  // the aside file (or the file it replaced) is restored as it was
  aside->keep();
  return ok();
}

void cache_file_data_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto file_id = c.string("file_id");
  if (!file_id) return;
  auto data = c.string("data_base64");
  if (!data) return;
  auto filename = c.string("filename");
  if (!filename) return;
  auto content_type = c.string("content_type");
  if (!content_type) return;
  auto server_url = c.string("server_url");
  if (!server_url) return;
  auto page_id = c.opt_string("page_id");
  if (!page_id) return;

  auto prepared = prepare_write(c.app(), *data, *file_id, *filename);
  if (!prepared) return c.reject(prepared.error().message);
  auto stored = store_file_with_row(*pool, *prepared, /*pending=*/false, [&](db::Connection& conn) -> Result<void> {
    auto inserted = conn.execute(
        "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, "
        "cached_at, last_accessed_at, page_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'), datetime('now'), ?7)",
        {prepared->stored_name, prepared->stored_name, *filename, *content_type,
         static_cast<std::int64_t>(prepared->bytes.size()), *server_url, *page_id});
    if (!inserted) return std::unexpected(inserted.error());
    return ok();
  });
  if (!stored) return c.reject(stored.error().message);
  fc::evict_cached_files(*pool, prepared->data_dir);
  c.resolve_null();
}

void save_pending_upload_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto temp_id = c.string("temp_id");
  if (!temp_id) return;
  auto data = c.string("data_base64");
  if (!data) return;
  auto filename = c.string("filename");
  if (!filename) return;
  auto content_type = c.string("content_type");
  if (!content_type) return;

  auto prepared = prepare_write(c.app(), *data, *temp_id, *filename);
  if (!prepared) return c.reject(prepared.error().message);
  auto stored = store_file_with_row(*pool, *prepared, /*pending=*/true, [&](db::Connection& conn) -> Result<void> {
    auto inserted = conn.execute(
        "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, "
        "cached_at) VALUES (?1, ?2, ?3, ?4, ?5, '', datetime('now'))",
        {*temp_id, "pending/" + prepared->stored_name, *filename, *content_type,
         static_cast<std::int64_t>(prepared->bytes.size())});
    if (!inserted) return std::unexpected(inserted.error());
    return ok();
  });
  if (!stored) return c.reject(stored.error().message);
  c.resolve_null();
}

void read_pending_upload_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto temp_id = c.string("temp_id");
  if (!temp_id) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  auto local_path = fc::cached_file_local_path(**conn, *temp_id);
  if (!local_path) return c.reject("pending file not found: " + local_path.error().message);
  auto data_dir = c.app().app_data_dir();
  if (!data_dir) return c.reject(data_dir.error().message);
  auto file = fc::open_stored_file(*data_dir, *local_path);
  if (!file) return c.reject("failed to read pending file: " + file.error().message);
  auto bytes = fc::read_whole_file(*file);
  if (!bytes) return c.reject("failed to read pending file: " + bytes.error().message);
  c.resolve(json::quoted(fc::base64_encode(*bytes)));
}

void delete_pending_upload_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto temp_id = c.string("temp_id");
  if (!temp_id) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  if (auto local_path = fc::cached_file_local_path(**conn, *temp_id)) {
    auto data_dir = c.app().app_data_dir();
    if (!data_dir) return c.reject(data_dir.error().message);
    if (auto removed = fc::remove_stored_file(*data_dir, *local_path); !removed) {
      const auto path = fc::path_in_files(*data_dir, *local_path);
      log::warn(TARGET, "files: failed to remove pending upload {}: {}", path ? path->string() : *local_path,
                removed.error().message);
    }
  }
  auto deleted = fc::delete_cached_file_row(**conn, *temp_id);
  if (!deleted) return c.reject(deleted.error().message);
  c.resolve_null();
}

void get_file_cache_stats_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(fc::file_cache_stats(**conn), [](const fc::FileCacheStats& s) { return s.to_json(); });
}

void list_cached_file_urls_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(fc::list_cached_file_urls(**conn), [](const std::vector<fc::CachedFileUrl>& v) { return fc::to_json(v); });
}

void evict_file_cache_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto data_dir = c.app().app_data_dir();
  if (!data_dir) return c.reject(data_dir.error().message);
  fc::evict_cached_files(*pool, *data_dir);
  c.resolve_null();
}

void rewrite_file_urls_in_pages_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto old_url = c.string("old_url");
  if (!old_url) return;
  auto new_url = c.string("new_url");
  if (!new_url) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(rewrite_file_urls_in_pages(**conn, *old_url, *new_url), [](std::int64_t n) { return std::to_string(n); });
}

constexpr CommandEntry COMMANDS[] = {
    {"cache_file_data", cache_file_data_command},
    {"save_pending_upload", save_pending_upload_command},
    {"read_pending_upload", read_pending_upload_command},
    {"delete_pending_upload", delete_pending_upload_command},
    {"get_file_cache_stats", get_file_cache_stats_command},
    {"list_cached_file_urls", list_cached_file_urls_command},
    {"evict_file_cache", evict_file_cache_command},
    {"rewrite_file_urls_in_pages", rewrite_file_urls_in_pages_command},
};

// Page content is stored as compact JSON text, where a URL stands inside a string: a quotation mark, a
// backslash or a control character would be escaped there, so a raw replacement with one would corrupt it.
bool fits_in_json_string(std::string_view url) {
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

}  // namespace

std::span<const CommandEntry> file_commands() { return COMMANDS; }

Result<std::int64_t> rewrite_file_urls_in_pages(db::Connection& conn, std::string_view old_url,
                                                std::string_view new_url) {
  if (old_url.empty()) return fail("old_url must not be empty");
  if (!fits_in_json_string(old_url)) return fail("old_url contains characters that cannot appear in page content");
  if (!fits_in_json_string(new_url)) return fail("new_url contains characters that cannot appear in page content");
  return conn.execute(
      "UPDATE pages SET content = REPLACE(content, ?1, ?2) WHERE content IS NOT NULL AND instr(content, ?1) > 0",
      {old_url, new_url});
}

}  // namespace tamri::commands
