#include "json/stored_ahead.hpp"

#include <system_error>

namespace tamri::json {

StoredFormsAhead::StoredFormsAhead(std::size_t count, std::function<const CompactText*(std::size_t)> value)
    : count_(count), value_(std::move(value)) {
  if (count_ < MIN_AHEAD) {
    slots_.resize(1);
    return;
  }
  slots_.resize(SLOTS);
  try {
    helper_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    slots_.resize(1);  // no thread to be had: every value is written on the caller's thread
  }
}

StoredFormsAhead::~StoredFormsAhead() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void StoredFormsAhead::write(std::size_t index, Slot& slot) {
  slot.stored.reset();
  slot.error = nullptr;
  // No exception leaves the helper thread: it is handed to the caller with the value it belongs to.
  try {
    const CompactText* value = value_(index);
    if (value != nullptr) slot.stored = value->stored(slot.scratch);
  } catch (...) {
    slot.error = std::current_exception();
  }
}

void StoredFormsAhead::run() {
  for (std::size_t i = 0; i < count_; ++i) {
    {
      // Wait for the slot of value i, which value i - SLOTS held, to be given back.
      std::unique_lock lock(mutex_);
      helper_waits_ = true;
      changed_.wait(lock, [&] { return stop_ || i < released_ + SLOTS; });
      helper_waits_ = false;
      if (stop_) return;
    }
    Slot& slot = slots_[i % SLOTS];
    write(i, slot);
    const bool failed = slot.error != nullptr;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      written_ = i + 1;
      wake = caller_waits_;
    }
    if (wake) changed_.notify_all();
    if (failed) return;  // the caller stops at that value
  }
}

std::optional<std::string_view> StoredFormsAhead::next() {
  const std::size_t index = taken_++;
  if (!helper_.joinable()) {
    write(index, slots_[0]);
  } else {
    std::unique_lock lock(mutex_);
    // The value before this one is no longer in use: its slot goes back to the helper.
    released_ = index;
    if (helper_waits_) changed_.notify_all();
    caller_waits_ = true;
    changed_.wait(lock, [&] { return written_ > index; });
    caller_waits_ = false;
  }
  Slot& slot = slots_[helper_.joinable() ? index % SLOTS : 0];
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.stored;
}

}  // namespace tamri::json
