#include "json/stored_ahead.hpp"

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
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

// Values from `first` on until the batch holds enough; `first` moves past them.
void StoredFormsAhead::fill(Batch& batch, std::size_t& first) const {
  batch.buffer.clear();
  batch.entries.clear();
  for (; first < count_ && batch.buffer.size() < BATCH_BYTES && batch.entries.size() < BATCH_VALUES; ++first) {
    Entry entry;
    const CompactText* value = value_at_(first);
    if (value == nullptr) {
      entry.kind = Entry::Kind::Absent;
    } else if (!value->is_unchecked()) {
      entry.kind = Entry::Kind::AsItCame;
      entry.text = value->text();
    } else {
      const std::size_t offset = batch.buffer.size();
      switch (append_stored_form(value->unchecked_text(), value->unchecked_depth(), batch.buffer)) {
        case StoredForm::AsItCame:
          entry.kind = Entry::Kind::AsItCame;
          entry.text = value->unchecked_text();
          break;
        case StoredForm::Written:
          entry.kind = Entry::Kind::Written;
          entry.offset = offset;
          entry.size = batch.buffer.size() - offset;
          break;
        case StoredForm::NotJson:
          entry.kind = Entry::Kind::NotJson;
          break;
      }
    }
    batch.entries.push_back(entry);
  }
}

void StoredFormsAhead::work() {
  std::size_t first = 0;
  for (std::size_t b = 0; first < count_; b = (b + 1) % BATCHES) {
    Batch& batch = batches_[b];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || batch.state == Batch::State::Free; });
      if (stop_) return;
    }
    try {
      fill(batch, first);
    } catch (const std::exception&) {
      // Out of memory: the value reads as not JSON, which fails its store, and nothing more is written.
      batch.buffer.clear();
      batch.entries.assign(1, Entry{Entry::Kind::NotJson});
      first = count_;
    }
    {
      std::lock_guard lock(mutex_);
      batch.state = Batch::State::Ready;
    }
    changed_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string_view> StoredFormsAhead::view(const Batch& batch, const Entry& entry) {
  switch (entry.kind) {
    case Entry::Kind::Absent: return std::string_view();
    case Entry::Kind::AsItCame: return entry.text;
    case Entry::Kind::Written: return std::string_view(batch.buffer).substr(entry.offset, entry.size);
    case Entry::Kind::NotJson: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> StoredFormsAhead::next() {
  if (next_ >= count_) return std::nullopt;
  if (!worker_.joinable()) {
    const CompactText* value = value_at_(next_++);
    if (value == nullptr) return std::string_view();
    return value->stored(scratch_);
  }
  ++next_;
  if (taking_ == BATCHES || taken_ == batches_[taking_].entries.size()) {
    std::unique_lock lock(mutex_);
    if (taking_ != BATCHES) {
      batches_[taking_].state = Batch::State::Free;
      changed_.notify_all();
    }
    taking_ = taking_ == BATCHES ? 0 : (taking_ + 1) % BATCHES;
    taken_ = 0;
    changed_.wait(lock, [&] { return ended_ || batches_[taking_].state == Batch::State::Ready; });
    if (batches_[taking_].state != Batch::State::Ready) return std::nullopt;  // the thread stopped early
  }
  if (taken_ == batches_[taking_].entries.size()) return std::nullopt;
  const Batch& batch = batches_[taking_];
  return view(batch, batch.entries[taken_++]);
}

}  // namespace tamri::json
