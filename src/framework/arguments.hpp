// The arguments of an invocation as its message carried them: the JSON text of one value. A command's
// parameters are taken straight from this text (framework/call.hpp), which is checked as it is read;
// should it turn out not to be JSON, the invocation is refused with the message of the channel that
// carried it, as it would have been had the whole message been checked before dispatch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace tamri::framework {

using json::Value;

// What a malformed message is refused with by default (the window's message channel).
inline constexpr std::string_view MALFORMED_MESSAGE = "invocation refused: malformed message";

class Arguments {
 public:
  // An empty object.
  Arguments();
  // Owns the text.
  explicit Arguments(std::string text);
  // The text lies in memory that `owner` keeps alive, followed by json::TEXT_PADDING readable bytes.
  Arguments(std::shared_ptr<const void> owner, std::string_view text);
  // A value already parsed: its compact text.
  explicit Arguments(const Value& value);

  std::string_view text() const { return text_; }
  // The deepest nesting the text may have: the message's limit less the levels around the arguments.
  int max_depth() const { return max_depth_; }
  const std::string& refusal() const { return *refusal_; }

  // The arguments sit `levels` containers deep inside their message.
  Arguments& nested(int levels);
  Arguments& refused_with(std::string message);

  // The text parsed by the checked parser; none when it is not JSON.
  std::optional<Value> parse() const;

 private:
  std::shared_ptr<const void> owner_;
  std::string_view text_;
  int max_depth_ = 128;
  std::shared_ptr<const std::string> refusal_;
};

}  // namespace tamri::framework
