#include "db/pool.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "db/integrity.hpp"
#include "db/migrations.hpp"

namespace tamri::db {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view TIMED_OUT = "timed out waiting for connection";
constexpr std::string_view DB_FILE_NAME = "tamri.db";

}  // namespace

// The state shared by the pool, its workers and the connections handed out. Every member below the
// mutex is guarded by it; SQLite is never called while it is held (connections are opened, rolled
// back and closed outside it).
struct PoolShared {
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point birth;
    Clock::time_point idle_since;
  };
  enum class TaskKind { Open, Reap };
  struct Task {
    TaskKind kind;
    // For Open: the delay this attempt was scheduled with (0 for a first attempt).
    std::chrono::milliseconds delay{0};
  };

  PoolShared(std::filesystem::path p, PoolSettings s) : path(std::move(p)), settings(s) {
    settings.max_size = std::max<std::size_t>(settings.max_size, 1);
    settings.worker_threads = std::max<std::size_t>(settings.worker_threads, 1);
    settings.reaper_interval = std::max(settings.reaper_interval, std::chrono::milliseconds(1));
    idle.reserve(settings.max_size);
  }

  const std::filesystem::path path;
  PoolSettings settings;
  std::vector<std::thread> workers;  // started by start(), joined by stop()

  mutable std::mutex mutex;
  std::condition_variable available;  // a connection became idle, or the pool stopped
  std::condition_variable work;       // a task was scheduled, or the pool stopped
  std::vector<Idle> idle;             // taken from the back: the most recently returned first
  std::size_t num_conns = 0;          // open connections, idle or handed out
  std::size_t pending = 0;            // opens scheduled or under way
  std::optional<std::string> last_error;
  bool stopped = false;
  std::multimap<Clock::time_point, Task> tasks;

  void schedule(std::unique_lock<std::mutex>&, Clock::time_point due, Task task) {
    tasks.emplace(due, task);
    work.notify_one();
  }

  // Asks the workers for enough opens to bring the idle connections up to the pool size, never
  // letting open plus pending connections exceed it.
  void fill(std::unique_lock<std::mutex>& lock) {
    if (stopped) return;
    for (std::size_t n = idle.size(); n < settings.max_size; ++n) {
      if (num_conns + pending >= settings.max_size) return;
      ++pending;
      schedule(lock, Clock::now(), Task{TaskKind::Open});
    }
  }

  void start() {
    {
      std::unique_lock lock(mutex);
      fill(lock);
      schedule(lock, Clock::now() + settings.reaper_interval, Task{TaskKind::Reap});
    }
    for (std::size_t i = 0; i < settings.worker_threads; ++i) workers.emplace_back([this] { worker_loop(); });
  }

  void stop() {
    std::vector<Idle> to_close;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      tasks.clear();
      to_close.swap(idle);
    }
    work.notify_all();
    available.notify_all();
    for (auto& t : workers) {
      if (t.joinable()) t.join();
    }
    // to_close goes out of scope here: the idle connections close without the lock held.
  }

  void worker_loop() {
    std::unique_lock lock(mutex);
    while (!stopped) {
      if (tasks.empty()) {
        work.wait(lock);
        continue;
      }
      auto first = tasks.begin();
      // A copy: the task may be erased (pool stopping) while this thread waits.
      const Clock::time_point next_due = first->first;
      if (next_due > Clock::now()) {
        work.wait_until(lock, next_due);
        continue;
      }
      const auto due = first->first;
      const Task task = first->second;
      tasks.erase(first);
      lock.unlock();
      if (task.kind == TaskKind::Open) {
        open_one(task.delay);
      } else {
        reap(due);
      }
      lock.lock();
    }
  }

  void open_one(std::chrono::milliseconds delay) {
    auto conn = Connection::open(path, OPEN_FLAGS | OPEN_NOFOLLOW);
    Result<void> init = conn ? init_connection(*conn) : Result<void>(std::unexpected(conn.error()));
    std::string failure;
    {
      std::unique_lock lock(mutex);
      if (stopped) return;  // `conn` closes after the lock is released
      if (init) {
        last_error.reset();
        const auto now = Clock::now();
        idle.push_back(Idle{std::make_unique<Connection>(std::move(*conn)), now, now});
        --pending;
        ++num_conns;
        available.notify_all();
        return;
      }
      failure = init.error().message;
      last_error = failure;
      const auto cap = settings.connection_timeout / 2;
      const auto next = delay.count() == 0 ? settings.retry_initial : std::min(delay * 2, cap);
      schedule(lock, Clock::now() + next, Task{TaskKind::Open, next});
    }
    log::error(log::target::DB, "db: failed to open pooled connection: {}", failure);
  }

  // Closes idle connections past their lifetime or idle time-out and asks for replacements.
  void reap(Clock::time_point due) {
    std::vector<Idle> expired;
    std::unique_lock lock(mutex);
    if (stopped) return;
    const auto now = Clock::now();
    std::vector<Idle> keep;
    keep.reserve(settings.max_size);
    for (auto& item : idle) {
      const bool too_old = now - item.birth >= settings.max_lifetime;
      const bool too_idle = now - item.idle_since >= settings.idle_timeout;
      (too_old || too_idle ? expired : keep).push_back(std::move(item));
    }
    idle.swap(keep);
    num_conns -= expired.size();
    fill(lock);
    auto next = due + settings.reaper_interval;
    if (next < now) next = now + settings.reaper_interval;
    schedule(lock, next, Task{TaskKind::Reap});
    lock.unlock();
    // `expired` closes here, without the lock held.
  }

  // Takes back a connection from a handle. One still inside a transaction is rolled back first;
  // when that fails it is closed and replaced rather than handed out again mid-transaction.
  void put_back(std::unique_ptr<Connection> conn, Clock::time_point birth) {
    bool broken = false;
    if (!conn->is_autocommit()) {
      auto r = conn->execute_batch("ROLLBACK");
      broken = !r || !conn->is_autocommit();
      if (broken) {
        log::warn(log::target::DB, "db: closing pooled connection left in a transaction: {}",
                  r ? std::string("transaction still open") : r.error().message);
      }
    }
    std::unique_ptr<Connection> to_close;
    {
      std::unique_lock lock(mutex);
      if (stopped) {
        to_close = std::move(conn);
      } else if (broken) {
        to_close = std::move(conn);
        --num_conns;
        fill(lock);
      } else {
        idle.push_back(Idle{std::move(conn), birth, Clock::now()});
        available.notify_all();
      }
    }
  }

  std::string timed_out(std::unique_lock<std::mutex>&) {
    std::string message(TIMED_OUT);
    if (last_error) {
      message += ": ";
      message += *last_error;
      last_error.reset();
    }
    return message;
  }
};

// ---- PooledConnection ----

PooledConnection::PooledConnection(std::shared_ptr<PoolShared> pool, std::unique_ptr<Connection> conn,
                                   std::chrono::steady_clock::time_point created)
    : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::move(other.conn_)), created_(other.created_) {}

PooledConnection::~PooledConnection() {
  if (conn_ && pool_) pool_->put_back(std::move(conn_), created_);
}

// ---- DbPool ----

DbPool::DbPool(std::shared_ptr<PoolShared> shared) : shared_(std::move(shared)) {}

DbPool::~DbPool() { shared_->stop(); }

Result<std::shared_ptr<DbPool>> DbPool::build(std::filesystem::path path, PoolSettings settings) {
  auto shared = std::make_shared<PoolShared>(std::move(path), settings);
  // From here on the pool's destructor stops and joins whatever workers were started.
  std::shared_ptr<DbPool> pool(new DbPool(shared));
  try {
    shared->start();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  const auto deadline = Clock::now() + shared->settings.connection_timeout;
  std::unique_lock lock(shared->mutex);
  const bool ready = shared->available.wait_until(
      lock, deadline, [&] { return shared->stopped || shared->num_conns >= shared->settings.max_size; });
  if (!ready || shared->stopped) {
    auto message = shared->timed_out(lock);
    lock.unlock();
    return fail(std::move(message));
  }
  return pool;
}

Result<PooledConnection> DbPool::get() {
  auto& s = *shared_;
  const auto deadline = Clock::now() + s.settings.connection_timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.fill(lock);
    const bool has = s.available.wait_until(lock, deadline, [&] { return s.stopped || !s.idle.empty(); });
    if (!has || s.stopped) return fail(s.timed_out(lock));
    PoolShared::Idle item = std::move(s.idle.back());
    s.idle.pop_back();
    lock.unlock();
    // The check-out test: an empty batch, which any live connection passes.
    if (auto check = item.conn->execute_batch(""); !check) {
      item.conn.reset();
      lock.lock();
      --s.num_conns;
      s.last_error = check.error().message;
      continue;
    }
    return PooledConnection(shared_, std::move(item.conn), item.birth);
  }
}

std::size_t DbPool::open_connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->num_conns;
}

std::size_t DbPool::idle_connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle.size();
}

const PoolSettings& DbPool::settings() const { return shared_->settings; }

// ---- Set-up ----

Result<void> init_connection(Connection& conn) { return conn.execute_batch(CONNECTION_PRAGMAS); }

Result<std::shared_ptr<DbPool>> init_database(const std::filesystem::path& data_dir, PoolSettings settings) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  const auto path = data_dir / DB_FILE_NAME;
  {
    // The set-up connection is closed before the pool opens its own, whatever the outcome.
    if (auto r = refuse_links_in_place_of_database(path); !r) return std::unexpected(r.error());
    auto conn = Connection::open(path, OPEN_FLAGS | OPEN_NOFOLLOW);
    if (!conn) return std::unexpected(conn.error());
    if (auto r = check_database(*conn, settings.integrity_check_budget); !r) return std::unexpected(r.error());
    if (auto r = init_connection(*conn); !r) return std::unexpected(r.error());
    if (auto r = run_migrations(*conn); !r) return std::unexpected(r.error());
    apply_page_cache_total(*conn);
    if (auto r = apply_file_cache_bookkeeping(*conn); !r) return std::unexpected(r.error());
  }
  return DbPool::build(path, settings);
}

}  // namespace tamri::db
