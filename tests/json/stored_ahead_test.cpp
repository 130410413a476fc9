// The stored forms of a list's values written ahead of the caller: the same texts, in list order, as
// putting each value in stored form where it is stored, on the caller's thread (short lists) and on the
// helper thread (longer ones); a value that is not JSON, or a failure while writing one, reaches the
// caller with that value.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/compact.hpp"
#include "json/stored_ahead.hpp"

using namespace tamri;
using json::CompactText;
using json::StoredFormsAhead;

namespace {

// Texts as they come in arguments: editor key order, escapes, numbers to rewrite, already stored, and
// one that is not JSON.
const std::vector<std::string> TEXTS = {
    R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Réunion 会议 🚀"}]}]})",
    R"({ "b" : [1E2, -0, 2.50], "a" : "\u00e9\/" })",
    R"({"a":[true,null],"b":1})",
    R"([{"z":{"y":{"x":1,"w":2}}},"v"])",
    R"({"a":1 "b":2})",
};

// Value i of a list: one of TEXTS read in place (unchecked), a value already written, or none.
struct Values {
  std::vector<std::optional<CompactText>> items;
  explicit Values(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      switch (i % 7) {
        case 5: items.emplace_back(CompactText::written(R"({"k":"written"})")); break;
        case 6: items.emplace_back(std::nullopt); break;
        default: items.emplace_back(CompactText::unchecked(TEXTS[i % 7 % TEXTS.size()], 128));
      }
    }
  }
  const CompactText* operator()(std::size_t i) const { return items[i] ? &*items[i] : nullptr; }
};

}  // namespace

TEST(StoredFormsAhead, GivesEachValuesStoredFormInListOrder) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, StoredFormsAhead::MIN_AHEAD - 1,
                            StoredFormsAhead::MIN_AHEAD, StoredFormsAhead::SLOTS + 1, std::size_t{500}}) {
    const Values values(count);
    StoredFormsAhead ahead(count, [&values](std::size_t i) { return values(i); });
    for (std::size_t i = 0; i < count; ++i) {
      const auto got = ahead.next();
      std::string scratch;
      const auto expected = values.items[i] ? values.items[i]->stored(scratch) : std::nullopt;
      ASSERT_EQ(got.has_value(), expected.has_value()) << "list of " << count << ", value " << i;
      if (expected) {
        EXPECT_EQ(*got, *expected) << "list of " << count << ", value " << i;
      }
    }
  }
}

TEST(StoredFormsAhead, AValueThatIsNotJsonComesOutAsNoneAndTheCallerMayStopThere) {
  for (std::size_t count : {std::size_t{3}, std::size_t{40}}) {
    std::vector<std::optional<CompactText>> items;
    for (std::size_t i = 0; i < count; ++i) items.emplace_back(CompactText::unchecked(R"({"b":1,"a":2})", 128));
    items[count - 2] = CompactText::unchecked(TEXTS.back(), 128);
    StoredFormsAhead ahead(count, [&items](std::size_t i) { return &*items[i]; });
    for (std::size_t i = 0; i + 2 < count; ++i) {
      const auto stored = ahead.next();
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, R"({"a":2,"b":1})");
    }
    EXPECT_FALSE(ahead.next()) << "list of " << count;
    // Leaving the rest untaken ends the helper.
  }
}

TEST(StoredFormsAhead, AFailureWhileWritingAValueReachesTheCallerAtThatValue) {
  for (std::size_t count : {std::size_t{2}, std::size_t{30}}) {
    const CompactText value = CompactText::unchecked(R"({"b":1,"a":2})", 128);
    StoredFormsAhead ahead(count, [&](std::size_t i) -> const CompactText* {
      if (i == count - 1) throw std::runtime_error("no memory left");
      return &value;
    });
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const auto stored = ahead.next();
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, R"({"a":2,"b":1})");
    }
    try {
      (void)ahead.next();
      ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no memory left");
    }
  }
}
