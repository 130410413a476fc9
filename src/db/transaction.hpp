// The transaction habit: "BEGIN DEFERRED", the statements, "COMMIT"; on any failure (COMMIT included)
// "ROLLBACK" when the connection is still inside the transaction. A guard that goes out of scope
// uncommitted rolls back, so every early return leaves nothing behind.
#pragma once

#include "db/connection.hpp"

namespace tamri::db {

class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // Commits; on failure rolls back and returns the COMMIT's error.
  Result<void> commit();
  // Rolls back now (when still inside the transaction); errors of the ROLLBACK are dropped.
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
  bool done_ = false;
};

// Runs `body(conn)` inside one transaction and commits; any failure rolls back and is returned.
template <class F>
auto in_transaction(Connection& conn, F&& body) -> decltype(body(conn)) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = body(conn);
  if (!result) return result;  // the guard rolls back
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return result;
}

}  // namespace tamri::db
