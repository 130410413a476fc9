// An invocation of a command by the front end: its name, its arguments and the responder through which
// it is answered exactly once (resolved with a JSON value or rejected with a message string).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/arguments.hpp"
#include "json/writer.hpp"

namespace tamri::framework {

using json::Value;

// What an invocation is answered with: a JSON value (as compact text) or a message string.
struct Answer {
  bool ok = false;
  std::string text;      // ok: the value's JSON text; otherwise the message
  bool dropped = false;  // no handler answered: every responder was let go (framework/router.hpp)
};

// Answers an invocation at most once; later answers are ignored. Copies share the same state, so the
// responder can travel to another thread and answer there.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(std::string json_text) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct Shared {
    Sink sink;
    std::atomic<bool> answered{false};
  };
  void answer(Answer a) const;
  std::shared_ptr<Shared> shared_;
};

// Arguments arrive as JSON text, or as raw bytes when the page sent a binary body.
using Bytes = std::vector<std::uint8_t>;

struct Payload : std::variant<Arguments, Bytes> {
  using std::variant<Arguments, Bytes>::variant;
  using std::variant<Arguments, Bytes>::operator=;
  Payload() = default;
  // A parsed value is no payload (it would convert to bytes): arguments are text, Arguments(value).
  Payload(const Value&) = delete;
  Payload(Value&) = delete;
  Payload(Value&&) = delete;
  Payload& operator=(const Value&) = delete;
  Payload& operator=(Value&) = delete;
  Payload& operator=(Value&&) = delete;
};

struct Invocation {
  std::string command;
  Payload payload;
  Responder responder;
};

}  // namespace tamri::framework
