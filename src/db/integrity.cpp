/*
 * Two checks on a database file: one inspects the paths with lstat and needs no connection, the
 * other runs a time-limited quick_check on an open one. The path check belongs before the open,
 * because SQLite touches those files from then on. The time limit runs through a Deadline on the
 * stack, which SQLite's progress callback reads and marks, so that a timeout can be told from a
 * genuine error afterwards.
 */
#include "db/integrity.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/os_error.hpp"

namespace tamri::db {
namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point at;
  bool reached = false;
};

int stop_when_late(void* data) {
  auto* deadline = static_cast<Deadline*>(data);
  if (Clock::now() < deadline->at) return 0;
  deadline->reached = true;
  return 1;  // SQLite interrupts the statement
}

}  // namespace

Result<void> refuse_links_in_place_of_database(const std::filesystem::path& db_path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path path = db_path.string() + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // A missing file is normal, as on a first start; a failure for another reason refuses the
      // open.
      if (errno == ENOENT) continue;
      return fail("refused to open " + path.string() + ": " + os_error_text(errno));
    }
    if (S_ISLNK(st.st_mode)) return fail("refused to open " + path.string() + ": it is a symbolic link");
    if (!S_ISREG(st.st_mode)) return fail("refused to open " + path.string() + ": it is not a regular file");
  }
  return ok();
}

Result<void> check_database(Connection& conn, std::chrono::milliseconds budget) {
  const auto started = Clock::now();
  Deadline deadline{started + budget};
  sqlite3_progress_handler(conn.handle(), 1000, stop_when_late, &deadline);
  auto problems = conn.query_list<std::string>("PRAGMA quick_check(10)", {},
                                               [](const Row& row) { return row.text(0); });
  // The handler holds a pointer to the local deadline, so it is removed before any return; a later
  // statement on this connection would otherwise use a dead stack address.
  sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
  if (!problems) {
    // SQLite's word for a file whose structure it cannot even read.
    if (problems.error().message == "database disk image is malformed") {
      return fail("the database file is damaged: " + problems.error().message);
    }
    if (!deadline.reached) return std::unexpected(problems.error());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    log::warn(log::target::DB, "db: start-up check of the database stopped after {} ms, the file was opened unchecked",
              took);
    return ok();
  }
  if (problems->size() == 1 && problems->front() == "ok") return ok();
  if (problems->empty()) return fail("the database file is damaged");
  std::string message = "the database file is damaged: " + problems->front();
  // Three reported rows give the first one followed by ", and 2 more".
  if (problems->size() > 1) message += ", and " + std::to_string(problems->size() - 1) + " more";
  return fail(std::move(message));
}

}  // namespace tamri::db
