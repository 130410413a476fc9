// The shared asynchronous runtime: a pool of worker threads, started on first use, that runs task
// commands and background work. Work handed to it must not throw; tasks catch at their own boundary.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class thread_pool;
}

namespace tamri::framework {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> work);
  // Waits for the work spawned so far (used at the end of the harness and in tests).
  void join();

 private:
  std::mutex mutex_;
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace tamri::framework
