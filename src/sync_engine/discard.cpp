#include "sync_engine/discard.hpp"

#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "db/transaction.hpp"
#include "json/writer.hpp"
#include "sync_engine/compaction.hpp"

namespace tamri::sync_engine {
namespace {

constexpr std::string_view SYNC_COMMANDS_TARGET = "tamri_desktop_lib::commands::sync";

std::string os_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool discard_removes_entity(std::string_view operation) {
  for (std::string_view op : {"createPage", "createDatabase", "createRow", "createProperty", "createView", "addFavorite"}) {
    if (operation == op) return true;
  }
  return false;
}

struct QueuedEntry {
  std::string operation;
  std::string entity_type;
  std::string entity_id;
};

Result<QueuedEntry> queued_entry_from_row(const db::Row& row) {
  QueuedEntry e;
  for (auto [index, field] : {std::pair{0, &QueuedEntry::operation}, std::pair{1, &QueuedEntry::entity_type},
                              std::pair{2, &QueuedEntry::entity_id}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    e.*field = std::move(*text);
  }
  return e;
}

}  // namespace

Result<std::optional<std::string>> discard_sync_entry(db::Connection& conn, std::int64_t entry_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto found = conn.query_list<QueuedEntry>("SELECT operation, entity_type, entity_id FROM sync_queue WHERE id = ?1",
                                            {entry_id}, queued_entry_from_row);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) {
    tx->rollback();
    return std::optional<std::string>();
  }
  const QueuedEntry& entry = found->front();
  if (auto r = conn.execute("DELETE FROM sync_queue WHERE id = ?1", {entry_id}); !r) return std::unexpected(r.error());

  std::optional<std::string> upload_path;
  if (discard_removes_entity(entry.operation)) {
    if (auto r = delete_local_entity(conn, entry.entity_type, entry.entity_id); !r) return std::unexpected(r.error());
  } else if (entry.operation == "uploadFile") {
    // A failed lookup, a missing row included, only means there is no file to remove.
    auto path = conn.query_row("SELECT local_path FROM cached_files WHERE id = ?1", {entry.entity_id},
                               [](const db::Row& row) { return row.text(0); });
    if (path) upload_path = std::move(*path);
    if (auto r = conn.execute("DELETE FROM cached_files WHERE id = ?1", {entry.entity_id}); !r) {
      return std::unexpected(r.error());
    }
  }
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return upload_path;
}

std::optional<std::filesystem::path> stored_file_path(const std::filesystem::path& files_dir,
                                                      std::string_view local_path) {
  if (local_path.empty() || local_path.front() == '/') return std::nullopt;
  if (local_path.find('\0') != std::string_view::npos || local_path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::filesystem::path out = files_dir;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = local_path.find('/', start);
    const std::string_view segment =
        local_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    out /= std::filesystem::path(std::string(segment));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

void remove_discarded_upload(const std::filesystem::path& data_dir, std::string_view local_path) {
  const auto files_dir = data_dir / "files";
  const auto path = stored_file_path(files_dir, local_path);
  if (!path) {
    log::warn(SYNC_COMMANDS_TARGET, "sync: refused to remove discarded upload {}: the stored path leaves the files folder",
              json::quoted(local_path));
    return;
  }
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(*path, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      log::warn(SYNC_COMMANDS_TARGET, "sync: failed to remove discarded upload {}: {}", path->string(), os_text(ec));
    }
    return;
  }
  if (std::filesystem::is_directory(status)) {
    log::warn(SYNC_COMMANDS_TARGET, "sync: failed to remove discarded upload {}: {}", path->string(),
              os_text(std::make_error_code(std::errc::is_a_directory)));
    return;
  }
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log::warn(SYNC_COMMANDS_TARGET, "sync: failed to remove discarded upload {}: {}", path->string(), os_text(ec));
  }
}

}  // namespace tamri::sync_engine
