// Managed state: one value per type, registered once at setup and looked up by type from any thread.
#pragma once

#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace tamri::framework {

class StateRegistry {
 public:
  // Registers the value for its type; false (and nothing changes) when the type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }

  // The registered value, or null when the type was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tamri::framework
