// Values of a long list put in stored form ahead of their store: while the store writes one value, a
// thread of its own already writes the next ones into a small ring (a few values, a few MiB at most,
// so memory does not grow with the list). The store never waits for that thread: a value it has not
// written yet is written by the caller itself. A list whose unchecked text is short is put in stored
// form on the caller's thread alone. Either way the values come in list order, each exactly as
// CompactText::stored gives it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "json/compact.hpp"

namespace tamri::json {

class StoredFormsAhead {
 public:
  // `value_at(i)`: the i-th of `count` values, or null when the item has none. It is called from the
  // thread too, so it must only read.
  StoredFormsAhead(std::size_t count, std::function<const CompactText*(std::size_t)> value_at);
  // Stops the thread (values not yet asked for are dropped).
  ~StoredFormsAhead();
  StoredFormsAhead(const StoredFormsAhead&) = delete;
  StoredFormsAhead& operator=(const StoredFormsAhead&) = delete;

  // The next value's stored form (at most `count` calls), valid until the next call: none when the
  // value is not JSON; empty for an item without a value.
  std::optional<std::string_view> next();

  // Unchecked text from which values are written ahead on a thread of their own.
  static constexpr std::size_t AHEAD_FROM = std::size_t{1} << 20;

 private:
  static constexpr std::size_t RING = 16;                        // values written ahead at most
  static constexpr std::size_t RING_BYTES = std::size_t{4} << 20;  // and bytes held, beyond one value
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  struct Slot {
    std::atomic<std::size_t> holds{NONE};  // the value whose stored form is ready here
    StoredForm form = StoredForm::NotJson;
    std::string buffer;  // Written
    std::string_view text;  // AsItCame
  };

  // Puts value i in stored form: the text as it came, or written into `buffer`.
  StoredForm put(std::size_t i, std::string& buffer, std::string_view& text) const;
  void work();

  std::size_t count_;
  std::function<const CompactText*(std::size_t)> value_at_;
  std::size_t next_ = 0;  // the value the next call gives
  std::string scratch_;   // a value written by the caller
  std::array<Slot, RING> ring_;
  std::atomic<std::size_t> claimed_{0};   // values below this one are taken by the thread or the caller
  std::atomic<std::size_t> released_{0};  // values below this one are done with (the caller is past them)
  std::atomic<std::size_t> wake_at_{NONE};  // the thread sleeps until `released_` reaches this
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tamri::json
