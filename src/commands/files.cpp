#include "commands/files.hpp"

#include <functional>

#include "base/log.hpp"
#include "commands/command_support.hpp"
#include "file_cache/base64.hpp"
#include "file_cache/dirs.hpp"
#include "file_cache/eviction.hpp"
#include "file_cache/store.hpp"
#include "file_cache/writes.hpp"
#include "page_cache/pages.hpp"

namespace tamri::commands {
namespace {

namespace fc = tamri::file_cache;
constexpr std::string_view TARGET = "tamri_desktop_lib::commands::files";

// The steps every write command takes before touching the disk: resolve the data folder, make sure the
// folders exist and open the one the file goes to, and check the stored name. The text is decoded
// later, straight into the file.
struct Prepared {
  std::filesystem::path data_dir;
  fc::Folder folder;
  std::string stored_name;
};

Result<Prepared> prepare_write(const framework::AppHandle& app, std::string_view id, std::string_view filename,
                               bool pending) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  auto folder = fc::open_write_folder(*data_dir, pending);
  if (!folder) return std::unexpected(folder.error());
  auto name = fc::stored_file_name(id, filename);
  if (!fc::is_safe_stored_name(name)) return fail("invalid stored file name: " + name);
  return Prepared{std::move(*data_dir), std::move(*folder), std::move(name)};
}

// A text that is not canonical base64 is refused with the decoder's message before any other failure,
// as if it had been decoded first: the decoding itself runs piece by piece into the aside file.
Error first_failure(std::string_view data_base64, Error other) {
  if (auto decoded = fc::base64_decode_each(data_base64, [](std::string_view) { return ok(); }); !decoded) {
    return decoded.error();
  }
  return other;
}

// Decodes the text into the aside file of the write, one piece at a time.
std::function<Result<void>(fc::AsideFile&)> decoded_into_file(std::string_view data_base64) {
  return [data_base64](fc::AsideFile& file) {
    return fc::base64_decode_each(data_base64, [&](std::string_view piece) { return file.append(piece); });
  };
}

void cache_file_data_command(Call& c, db::DbPool& pool, const std::string& file_id, const framework::TextArg& data,
                             const std::string& filename, const std::string& content_type,
                             const std::string& server_url, const std::optional<std::string>& page_id) {
  const std::string_view text = data.view();
  auto prepared = prepare_write(c.app(), file_id, filename, false);
  if (!prepared) return c.reject(first_failure(text, prepared.error()).message);
  const fc::CachedFileRow row{prepared->stored_name,
                              filename,
                              content_type,
                              static_cast<std::int64_t>(fc::base64_decoded_size(text)),
                              server_url,
                              page_id ? std::optional<std::string_view>(*page_id) : std::nullopt};
  // The total after this row, read in the write's own transaction: when it is within the budget (nearly
  // always) the eviction has nothing to look at; otherwise, or when it could not be read, it runs.
  std::optional<std::int64_t> total;
  auto stored = fc::store_file_with_row(
      pool, {std::move(prepared->folder), false, prepared->stored_name, decoded_into_file(text)},
      [&](db::Connection& conn) -> Result<void> {
        if (auto written = fc::write_cached_file_row(conn, row); !written) return written;
        if (auto kept = fc::file_cache_total_bytes(conn)) total = *kept;
        return ok();
      });
  if (!stored) return c.reject(first_failure(text, stored.error()).message);
  if (!total || *total > fc::FILE_CACHE_MAX_BYTES) fc::evict_cached_files(pool, prepared->data_dir);
  c.resolve_null();
}

void save_pending_upload_command(Call& c, db::DbPool& pool, const std::string& temp_id, const framework::TextArg& data,
                                 const std::string& filename, const std::string& content_type) {
  const std::string_view text = data.view();
  auto prepared = prepare_write(c.app(), temp_id, filename, true);
  if (!prepared) return c.reject(first_failure(text, prepared.error()).message);
  const fc::PendingUploadRow row{temp_id, prepared->stored_name, filename, content_type,
                                 static_cast<std::int64_t>(fc::base64_decoded_size(text))};
  auto stored = fc::store_file_with_row(
      pool, {std::move(prepared->folder), true, prepared->stored_name, decoded_into_file(text)},
      [&](db::Connection& conn) { return fc::write_pending_upload_row(conn, row); });
  if (!stored) return c.reject(first_failure(text, stored.error()).message);
  c.resolve_null();
}

void read_pending_upload_command(Call& c, db::DbPool& pool, const std::string& temp_id) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  auto local_path = fc::cached_file_local_path(**conn, temp_id);
  if (!local_path) return c.reject("pending file not found: " + local_path.error().message);
  auto data_dir = c.app().app_data_dir();
  if (!data_dir) return c.reject(data_dir.error().message);
  auto file = fc::open_stored_file(*data_dir, *local_path);
  if (!file) return c.reject("failed to read pending file: " + file.error().message);
  auto bytes = fc::read_whole_file(*file);
  if (!bytes) return c.reject("failed to read pending file: " + bytes.error().message);
  c.resolve(json::quoted(fc::base64_encode(*bytes)));
}

// The row goes first and the file after: a failed delete (another connection holding the write lock)
// leaves both and is answered; a kill before the file is removed leaves a file without a row, which
// the start-up sweep removes. The path removed is the one the deleted row held.
void delete_pending_upload_command(Call& c, db::DbPool& pool, const std::string& temp_id) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  std::optional<std::filesystem::path> data_dir;
  if (fc::cached_file_local_path(**conn, temp_id)) {
    auto dir = c.app().app_data_dir();
    if (!dir) return c.reject(dir.error().message);
    data_dir = std::move(*dir);
  }
  auto taken = fc::take_cached_file_row(**conn, temp_id);
  if (!taken) return c.reject(taken.error().message);
  if (*taken && !data_dir) {
    // Written by another instance since the look-up: its folder is the same.
    if (auto dir = c.app().app_data_dir()) data_dir = std::move(*dir);
  }
  if (*taken && data_dir) {
    if (auto removed = fc::remove_stored_file(*data_dir, **taken); !removed) {
      const auto path = fc::path_in_files(*data_dir, **taken);
      log::warn(TARGET, "files: failed to remove pending upload {}: {}", path ? path->string() : **taken,
                removed.error().message);
    }
  }
  c.resolve_null();
}

void get_file_cache_stats_command(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(fc::file_cache_stats(**conn), [](const fc::FileCacheStats& s) { return s.to_json(); });
}

void list_cached_file_urls_command(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(fc::list_cached_file_urls(**conn), [](const std::vector<fc::CachedFileUrl>& v) { return fc::to_json(v); });
}

void evict_file_cache_command(Call& c, db::DbPool& pool) {
  auto data_dir = c.app().app_data_dir();
  if (!data_dir) return c.reject(data_dir.error().message);
  fc::evict_cached_files(pool, *data_dir);
  c.resolve_null();
}

void rewrite_file_urls_in_pages_command(Call& c, db::DbPool& pool, const std::string& old_url,
                                        const std::string& new_url) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(page_cache::rewrite_file_urls_in_pages(**conn, old_url, new_url),
           [](std::int64_t n) { return std::to_string(n); });
}

constexpr CommandEntry COMMANDS[] = {
    {"cache_file_data", command<cache_file_data_command, Db, Str<"file_id">, StrView<"data_base64">, Str<"filename">,
                                Str<"content_type">, Str<"server_url">, OptStr<"page_id">>},
    {"save_pending_upload", command<save_pending_upload_command, Db, Str<"temp_id">, StrView<"data_base64">,
                                    Str<"filename">, Str<"content_type">>},
    {"read_pending_upload", command<read_pending_upload_command, Db, Str<"temp_id">>},
    {"delete_pending_upload", command<delete_pending_upload_command, Db, Str<"temp_id">>},
    {"get_file_cache_stats", command<get_file_cache_stats_command, Db>},
    {"list_cached_file_urls", command<list_cached_file_urls_command, Db>},
    {"evict_file_cache", command<evict_file_cache_command, Db>},
    {"rewrite_file_urls_in_pages", command<rewrite_file_urls_in_pages_command, Db, Str<"old_url">, Str<"new_url">>},
};

}  // namespace

std::span<const CommandEntry> file_commands() { return COMMANDS; }

}  // namespace tamri::commands
