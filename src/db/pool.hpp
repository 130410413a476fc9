// DbPool: a fixed set of connections to "tamri.db" shared by every thread. A taker waits for an idle
// connection and gets it back to the pool when its handle goes out of scope (rolled back first if a
// transaction was left open). Connections are opened, aged out and replaced by the pool's workers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.hpp"

namespace tamri::db {

struct PoolSettings {
  // Connections kept open (every one of them, idle or taken); at least 1.
  std::size_t max_size = 5;
  // How long get() and build() wait.
  std::chrono::milliseconds connection_timeout{30'000};
  // An idle connection this old, or idle this long, is closed by the clean-up and replaced.
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds idle_timeout{600'000};
  // How often the clean-up runs.
  std::chrono::milliseconds reaper_interval{30'000};
  // Delay before the first retry of a failed open; each later retry doubles it, at most half the
  // connection time-out.
  std::chrono::milliseconds retry_initial{400};
  // Threads that open connections and run the clean-up; at least 1.
  std::size_t worker_threads = 3;
  // How long init_database's check of the file's structure may run (see db/integrity.hpp).
  std::chrono::milliseconds integrity_check_budget{500};
};

class DbPool;
struct PoolShared;

// A connection taken from the pool; goes back when destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&&) = delete;
  PooledConnection(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  friend class DbPool;
  PooledConnection(std::shared_ptr<PoolShared> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created);
  std::shared_ptr<PoolShared> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point created_;
};

class DbPool {
 public:
  // Opens connections on the workers (each runs CONNECTION_PRAGMAS) and waits up to the connection
  // time-out until all max_size are open; else fails with the time-out text.
  static Result<std::shared_ptr<DbPool>> build(std::filesystem::path path, PoolSettings settings = {});
  ~DbPool();

  // Waits up to the connection time-out for an idle connection. Fails with
  // "timed out waiting for connection", followed by ": " and the last open error when there is one
  // (reporting it consumes it).
  Result<PooledConnection> get();

  std::size_t open_connections() const;
  std::size_t idle_connections() const;
  const PoolSettings& settings() const;

 private:
  explicit DbPool(std::shared_ptr<PoolShared> shared);
  std::shared_ptr<PoolShared> shared_;
};

// Opens "tamri.db" in `data_dir` (creating the folder), checks it (no link in its place, a sound
// structure: db/integrity.hpp) before anything is written to it, runs the pragmas and migrations on a
// connection of its own, closes it, then builds the pool. Every connection opens without following a
// link. A folder that cannot be created fails with the system's text, "{message} (os error {code})".
// Nothing is ever deleted or rebuilt: a refused file stays as it was.
Result<std::shared_ptr<DbPool>> init_database(const std::filesystem::path& data_dir, PoolSettings settings = {});

// The per-connection initialiser: runs CONNECTION_PRAGMAS as one batch.
Result<void> init_connection(Connection& conn);

}  // namespace tamri::db
