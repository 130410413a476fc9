// Values of a long list put in stored form ahead of their store: while the store writes one value, a
// thread of its own already writes the next ones, a few batches ahead (so memory does not grow with the
// list). A list whose unchecked text is short is put in stored form on the caller's thread, one value
// at a time as it is asked for. Either way the values come in list order, each exactly as
// CompactText::stored gives it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/compact.hpp"

namespace tamri::json {

class StoredFormsAhead {
 public:
  // `value_at(i)`: the i-th of `count` values, or null when the item has none.
  StoredFormsAhead(std::size_t count, std::function<const CompactText*(std::size_t)> value_at);
  // Stops the thread (values not yet asked for are dropped).
  ~StoredFormsAhead();
  StoredFormsAhead(const StoredFormsAhead&) = delete;
  StoredFormsAhead& operator=(const StoredFormsAhead&) = delete;

  // The next value's stored form (at most `count` calls), valid until the next call: none when the
  // value is not JSON; empty for an item without a value.
  std::optional<std::string_view> next();

  // Unchecked text from which the values are written ahead on a thread of their own.
  static constexpr std::size_t AHEAD_FROM = std::size_t{1} << 20;

 private:
  struct Entry {
    enum class Kind : unsigned char { Absent, AsItCame, Written, NotJson } kind = Kind::Absent;
    std::string_view text;  // AsItCame
    std::size_t offset = 0;  // Written: in the batch's buffer
    std::size_t size = 0;
  };
  struct Batch {
    enum class State { Free, Ready } state = State::Free;
    std::string buffer;
    std::vector<Entry> entries;
  };
  static constexpr std::size_t BATCHES = 3;
  static constexpr std::size_t BATCH_BYTES = 64 * 1024;
  static constexpr std::size_t BATCH_VALUES = 256;

  void fill(Batch& batch, std::size_t& first) const;
  void work();
  static std::optional<std::string_view> view(const Batch& batch, const Entry& entry);

  std::size_t count_;
  std::function<const CompactText*(std::size_t)> value_at_;
  // On the caller's thread:
  std::size_t next_ = 0;
  std::string scratch_;
  // Ahead:
  std::array<Batch, BATCHES> batches_;
  std::size_t taking_ = BATCHES;  // the batch being taken from (none yet)
  std::size_t taken_ = 0;         // entries of it already given
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool ended_ = false;  // the thread has written its last batch
  std::thread worker_;
};

}  // namespace tamri::json
