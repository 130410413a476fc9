// Writing a stored file together with its row so that a kill at any point leaves a store that start-up
// makes whole again. The bytes go to an aside file in the file's folder first; one transaction writes
// the row and records the write in `file_cache_writes` (the stored file's `local_path` and the aside
// file's, both relative to "files"); after the commit the aside file is renamed over the stored name.
// So before the commit nothing has changed but an aside file, which start-up removes; after it, the
// record tells start-up to finish the rename. Records of finished writes are cleared in a later
// transaction (or at the next start), which saves a commit per write.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/pool.hpp"
#include "file_cache/store.hpp"

namespace tamri::file_cache {

struct FileWrite {
  Folder folder;                 // the folder the file is stored in (open_write_folder)
  bool pending = false;          // that folder is "files/pending" rather than "files"
  std::string_view stored_name;  // one path component (checked by the caller)
  // Writes the file's bytes into the aside file (AsideFile::append), as many times as it likes; a
  // failure ends the write with its error and leaves nothing behind.
  std::function<Result<void>(AsideFile&)> content;
};

// Writes the content aside, then runs `write_row` and records the write in one transaction on a pooled
// connection, commits, and puts the file in place. A failure before the commit (the row refused, a
// write lock not had, a full disk) leaves the folder and the tables as they were and is answered. A
// failed rename after the commit is answered too; the record stays, and start-up finishes it.
Result<void> store_file_with_row(db::DbPool& pool, FileWrite write,
                                 const std::function<Result<void>(db::Connection&)>& write_row);

}  // namespace tamri::file_cache
