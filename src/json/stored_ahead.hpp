// Putting the values of a long list in stored form on a helper thread, a few values ahead of a caller
// who stores them one at a time in list order (cache_pages' page bodies): the writing of one value
// overlaps the storing of the one before. Only a few values are held at once, each in a buffer that a
// later value reuses, so memory does not grow with the list. Short lists are written on the caller's
// thread, where starting a thread would cost more than it saves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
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
  // `value(i)` gives the i-th of `count` values, or null when item i has none; it is called on the
  // helper thread, so what it reads must not change while this object lives.
  StoredFormsAhead(std::size_t count, std::function<const CompactText*(std::size_t)> value);
  ~StoredFormsAhead();
  StoredFormsAhead(const StoredFormsAhead&) = delete;
  StoredFormsAhead& operator=(const StoredFormsAhead&) = delete;

  // The stored form of the next value in list order (what CompactText::stored gives: none when it is not
  // JSON, or when the item has no value), valid until the next call. An exception thrown while writing
  // it is thrown here.
  std::optional<std::string_view> next();

  // Lists shorter than this are written on the caller's thread.
  static constexpr std::size_t MIN_AHEAD = 4;
  // Values written ahead of the caller at most.
  static constexpr std::size_t SLOTS = 8;

 private:
  struct Slot {
    std::string scratch;
    std::optional<std::string_view> stored;
    std::exception_ptr error;
  };

  void write(std::size_t index, Slot& slot);
  void run();

  const std::size_t count_;
  std::function<const CompactText*(std::size_t)> value_;
  std::vector<Slot> slots_;
  std::size_t taken_ = 0;  // values the caller has asked for (the last of them still in use)

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t written_ = 0;   // values written so far
  std::size_t released_ = 0;  // values whose slot the caller has given back
  bool stop_ = false;
  bool helper_waits_ = false;
  bool caller_waits_ = false;
  std::thread helper_;
};

}  // namespace tamri::json
