/*
 * Runs work on a thread pool that `spawn` creates when there is none and `join` takes away and
 * waits for; the mutex guards the pool pointer, not the running work.
 */
#include "framework/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "base/log.hpp"

namespace tamri::framework {

Runtime::Runtime() = default;

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> work) {
  asio::thread_pool* pool = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!pool_) {
      // The core count may be reported as 0, which gives 2 threads; 16 cores give 8.
      const auto threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
      pool_ = std::make_unique<asio::thread_pool>(threads);
    }
    pool = pool_.get();
  }
  asio::post(*pool, [work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      log::error(log::target::LIB, "runtime: task failed: {}", e.what());
    } catch (...) {
      log::error(log::target::LIB, "runtime: task failed");
    }
  });
}

void Runtime::join() {
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined after it is released, so a running task that calls
    // `spawn` does not block on the mutex.
    pool = std::move(pool_);
  }
  if (pool) pool->join();
}

}  // namespace tamri::framework
