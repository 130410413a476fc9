// ServerUrlState: the workspace server's base URL, shared by set_server_url and the sync engine (each
// cycle reads it), behind its own mutex.
#pragma once

#include <mutex>
#include <string>

namespace tamri {

// The workspace server's base URL: written by set_server_url, read by the sync engine each cycle.
class ServerUrlState {
 public:
  explicit ServerUrlState(std::string url) : url_(std::move(url)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return url_;
  }
  void set(std::string url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  }

 private:
  mutable std::mutex mutex_;
  std::string url_;
};

}  // namespace tamri
