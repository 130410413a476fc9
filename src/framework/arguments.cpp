/*
 * Builds an invocation's Arguments as a view of JSON text plus a shared pointer that keeps the
 * text alive. The constructors start from the default refusal and depth limit; nested and
 * refused_with then change the object in place, and parse applies the limit.
 */
#include "framework/arguments.hpp"

#include "json/fast.hpp"

namespace tamri::framework {
namespace {

// "{}" with the padding the parser reads past a text.
constexpr char EMPTY_OBJECT[2 + json::TEXT_PADDING] = "{}";

std::shared_ptr<const std::string> default_refusal() {
  static const auto refusal = std::make_shared<const std::string>(MALFORMED_MESSAGE);
  return refusal;
}

}  // namespace

Arguments::Arguments() : text_(EMPTY_OBJECT, 2), refusal_(default_refusal()) {}

Arguments::Arguments(std::string text) : refusal_(default_refusal()) {
  text.reserve(text.size() + json::TEXT_PADDING);
  auto owned = std::make_shared<const std::string>(std::move(text));
  // The view is taken after the move, from the string's final place: a short string's characters
  // can move with the object.
  text_ = *owned;
  owner_ = std::move(owned);
}

Arguments::Arguments(std::shared_ptr<const void> owner, std::string_view text)
    : owner_(std::move(owner)), text_(text), refusal_(default_refusal()) {}

Arguments::Arguments(const Value& value) : Arguments(json::to_text(value)) {}

Arguments& Arguments::nested(int levels) {
  // Counted from 128 each time, so a second call replaces the first: nested(2) allows 126 levels.
  max_depth_ = 128 - levels;
  return *this;
}

Arguments& Arguments::refused_with(std::string message) {
  refusal_ = std::make_shared<const std::string>(std::move(message));
  return *this;
}

std::optional<Value> Arguments::parse() const { return json::parse(text_, max_depth_); }

}  // namespace tamri::framework
