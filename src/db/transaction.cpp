#include "db/transaction.hpp"

#include <utility>

namespace tamri::db {

Result<Transaction> Transaction::begin(Connection& conn) {
  if (auto r = conn.execute_batch("BEGIN DEFERRED"); !r) return std::unexpected(r.error());
  return Transaction(conn);
}

Transaction::Transaction(Transaction&& other) noexcept : conn_(other.conn_), done_(std::exchange(other.done_, true)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  // Committing a guard that already committed or rolled back is a misuse of the guard.
  if (done_) return std::unexpected(sqlite_error(nullptr, 21 /* SQLITE_MISUSE */));
  done_ = true;
  auto r = conn_->execute_batch("COMMIT");
  if (!r && !conn_->is_autocommit()) {
    // A COMMIT that failed (a deferred constraint, a busy file) leaves the transaction open.
    (void)conn_->execute_batch("ROLLBACK");
  }
  return r;
}

void Transaction::rollback() {
  if (done_) return;
  done_ = true;
  // SQLite may already have ended the transaction itself (some errors roll back on their own).
  if (!conn_->is_autocommit()) (void)conn_->execute_batch("ROLLBACK");
}

}  // namespace tamri::db
