#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "json/compact.hpp"
#include "json/reader.hpp"
#include "json/stored_ahead.hpp"

using namespace tamri;

namespace {

// A list of values as a long argument carries them: unchecked texts in the editor's key order, some
// already in stored form, some absent, some checked already, one that is not JSON.
struct List {
  std::vector<std::string> texts;
  std::vector<std::optional<json::CompactText>> values;

  explicit List(std::size_t pages) {
    texts.reserve(pages);
    for (std::size_t i = 0; i < pages; ++i) {
      std::string body = R"({"type":"doc","content":[)";
      for (int p = 0; p < 40; ++p) {
        body += (p ? "," : "") + std::string(R"({"type":"paragraph","attrs":{"level":)") + std::to_string(p) +
                R"(},"content":[{"type":"text","text":"Réunion n° )" + std::to_string(i) + R"( — 会议 🚀"}]})";
      }
      body += "]}";
      texts.push_back(i % 7 == 3 ? json::to_text(json::parse(body).value()) : body);
    }
    for (std::size_t i = 0; i < pages; ++i) {
      if (i % 11 == 5) {
        values.emplace_back();
      } else if (i % 13 == 6) {
        values.emplace_back(json::CompactText::written(R"({"a":1})"));
      } else if (i == pages / 2) {
        values.emplace_back(json::CompactText::unchecked(R"({"type":"doc" "content":[]})", 128));
      } else {
        values.emplace_back(json::CompactText::unchecked(texts[i], 128));
      }
    }
  }

  const json::CompactText* at(std::size_t i) const { return values[i] ? &*values[i] : nullptr; }

  // What each value's store is given: its stored form one by one, "-" when absent, "not JSON".
  std::vector<std::string> expected() const {
    std::vector<std::string> out;
    std::string scratch;
    for (const auto& v : values) {
      if (!v) {
        out.push_back("-");
        continue;
      }
      const auto stored = v->stored(scratch);
      out.push_back(stored ? std::string(*stored) : "not JSON");
    }
    return out;
  }

  std::vector<std::string> ahead() const {
    json::StoredFormsAhead forms(values.size(), [this](std::size_t i) { return at(i); });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto stored = forms.next();
      out.push_back(!values[i] ? "-" : stored ? std::string(*stored) : "not JSON");
    }
    return out;
  }

  std::size_t unchecked_bytes() const {
    std::size_t n = 0;
    for (const auto& v : values) {
      if (v && v->is_unchecked()) n += v->unchecked_text().size();
    }
    return n;
  }
};

}  // namespace

// Short lists are written on the caller's thread, long ones ahead on a thread of their own: either way
// every value comes in order exactly as its own stored form, values after one that is not JSON included.
TEST(StoredFormsAhead, GivesEveryValueInOrderAsItsStoredForm) {
  for (const std::size_t pages : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{600}}) {
    const List list(pages);
    const auto expected = list.expected();
    EXPECT_EQ(list.ahead(), expected) << pages;
    if (pages == 600) {
      EXPECT_GE(list.unchecked_bytes(), json::StoredFormsAhead::AHEAD_FROM);  // written ahead
      EXPECT_EQ(std::count(expected.begin(), expected.end(), "not JSON"), 1);
    }
  }
}

// A store that fails stops asking: the thread is stopped however far it got, and nothing is lost.
TEST(StoredFormsAhead, StopsWhenTheStoreStopsEarly) {
  const List list(600);
  const auto expected = list.expected();
  for (const std::size_t taken : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{599}}) {
    json::StoredFormsAhead forms(list.values.size(), [&](std::size_t i) { return list.at(i); });
    for (std::size_t i = 0; i < taken; ++i) {
      const auto stored = forms.next();
      ASSERT_EQ(!list.values[i] ? "-" : stored ? std::string(*stored) : "not JSON", expected[i]) << i;
    }
  }
  // Asked past the end: nothing.
  json::StoredFormsAhead forms(list.values.size(), [&](std::size_t i) { return list.at(i); });
  for (std::size_t i = 0; i < list.values.size(); ++i) (void)forms.next();
  EXPECT_EQ(forms.next(), std::nullopt);
}

// The thread writes values ahead while the store is busy, and the store takes them from there without
// writing them again: once the thread has taken up the sixteenth value, the fifteen before it are
// ready and come from it.
TEST(StoredFormsAhead, TheStoreTakesWhatTheThreadWroteAhead) {
  const List list(600);
  const auto expected = list.expected();
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::pair<std::thread::id, std::size_t>> calls;  // by the thread, and by the caller once taking
  const auto caller = std::this_thread::get_id();
  bool taking = false;
  json::StoredFormsAhead forms(list.values.size(), [&](std::size_t i) {
    {
      std::lock_guard lock(mutex);
      if (taking || std::this_thread::get_id() != caller) calls.emplace_back(std::this_thread::get_id(), i);
    }
    called.notify_all();
    return list.at(i);
  });
  {
    std::unique_lock lock(mutex);
    taking = true;
    called.wait(lock, [&] {
      return std::any_of(calls.begin(), calls.end(), [&](const auto& c) { return c.first != caller && c.second == 15; });
    });
  }
  for (std::size_t i = 0; i < list.values.size(); ++i) {
    const auto stored = forms.next();
    ASSERT_EQ(!list.values[i] ? "-" : stored ? std::string(*stored) : "not JSON", expected[i]) << i;
  }
  std::lock_guard lock(mutex);
  for (const auto& [thread, i] : calls) {
    if (i < 15) {
      EXPECT_NE(thread, caller) << i;
    }
  }
}
