// Managed state shared by commands and background work (each behind its own mutex).
#pragma once

#include <mutex>
#include <optional>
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

// The id of the page the user has open; the page-cache eviction never evicts it.
class ActivePageState {
 public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return page_id_;
  }
  void set(std::optional<std::string> page_id) {
    std::lock_guard lock(mutex_);
    page_id_ = std::move(page_id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> page_id_;
};

}  // namespace tamri
