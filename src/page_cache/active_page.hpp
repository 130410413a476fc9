// ActivePageState: the page the user has open, written by mark_page_viewed and read by the page-cache
// eviction, behind its own mutex.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tamri {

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
