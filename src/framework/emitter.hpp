// Delivery of named events to the front end. Callable from any thread.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace tamri::framework {

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends the event to every listener; the payload is JSON text.
  virtual Result<void> emit(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace tamri::framework
