#include "json/stored_ahead.hpp"

#include <algorithm>
#include <exception>

namespace tamri::json {

StoredFormsAhead::StoredFormsAhead(std::size_t count, std::function<const CompactText*(std::size_t)> value_at)
    : count_(count), value_at_(std::move(value_at)) {
  std::size_t unchecked = 0;
  for (std::size_t i = 0; i < count_ && unchecked < AHEAD_FROM; ++i) {
    const CompactText* value = value_at_(i);
    if (value != nullptr && value->is_unchecked()) unchecked += value->unchecked_text().size();
  }
  if (unchecked >= AHEAD_FROM) worker_ = std::thread([this] { work(); });
}

StoredFormsAhead::~StoredFormsAhead() {
  if (!worker_.joinable()) return;
  stop_.store(true);
  released_.store(NONE);
  released_.notify_all();
  worker_.join();
}

StoredForm StoredFormsAhead::put(std::size_t i, std::string& buffer, std::string_view& text) const {
  const CompactText* value = value_at_(i);
  text = {};
  if (value == nullptr) return StoredForm::AsItCame;  // no value: an empty text
  if (!value->is_unchecked()) {
    text = value->text();
    return StoredForm::AsItCame;
  }
  buffer.clear();
  const StoredForm form = append_stored_form(value->unchecked_text(), value->unchecked_depth(), buffer);
  if (form == StoredForm::AsItCame) text = value->unchecked_text();
  return form;
}

void StoredFormsAhead::work() {
  while (!stop_.load()) {
    std::size_t i = claimed_.load();
    if (i >= count_) return;
    const std::size_t released = released_.load();
    if (stop_.load()) return;
    // Room for value i: its slot is free once the value RING before it is released, and the values
    // written ahead hold at most RING_BYTES (one value is always allowed).
    std::size_t held = 0;
    for (std::size_t j = released; j < i; ++j) {
      const Slot& slot = ring_[j % RING];
      if (slot.holds.load() == j && slot.form == StoredForm::Written) held += slot.buffer.size();
    }
    if (i >= released + RING || (i > released && held >= RING_BYTES)) {
      // Asleep until half the ring is released (or the caller has caught up).
      const std::size_t target = std::min(released + RING / 2, i);
      wake_at_.store(target);
      for (std::size_t now = released_.load(); now < target && !stop_.load(); now = released_.load()) {
        released_.wait(now);
      }
      wake_at_.store(NONE);
      continue;
    }
    if (!claimed_.compare_exchange_strong(i, i + 1)) continue;  // the caller took it
    Slot& slot = ring_[i % RING];
    try {
      slot.form = put(i, slot.buffer, slot.text);
    } catch (const std::exception&) {
      slot.form = StoredForm::NotJson;  // out of memory: the value's store fails
    }
    slot.holds.store(i);
  }
}

std::optional<std::string_view> StoredFormsAhead::next() {
  const std::size_t i = next_;
  if (i >= count_) return std::nullopt;
  ++next_;
  std::string_view text;
  StoredForm form;
  if (!worker_.joinable()) {
    form = put(i, scratch_, text);
  } else {
    // The previous value is done with: the thread may reuse its slot.
    if (i > 0) {
      released_.store(i);
      if (wake_at_.load() <= i) released_.notify_all();
    }
    std::size_t unclaimed = i;
    const Slot& slot = ring_[i % RING];
    if (!claimed_.compare_exchange_strong(unclaimed, i + 1) && slot.holds.load() == i) {
      if (slot.form == StoredForm::Written) return std::string_view(slot.buffer);
      if (slot.form == StoredForm::NotJson) return std::nullopt;
      return slot.text;
    }
    // Not taken by the thread, or still being written there: written here.
    form = put(i, scratch_, text);
  }
  if (form == StoredForm::Written) return std::string_view(scratch_);
  if (form == StoredForm::NotJson) return std::nullopt;
  return text;
}

}  // namespace tamri::json
