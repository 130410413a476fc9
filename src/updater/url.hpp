// Absolute URLs as the updater takes them: parsed and normalised by libcurl's URL parser (scheme
// in lower case, dot segments removed, an empty path made "/").
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tamri::updater {

struct Url {
  std::string text;    // the normalised URL
  std::string scheme;  // lower case
  // The URL without user name and password, for logs and messages.
  std::string redacted() const;

  // Fails with the parser's text ("relative URL without a base", "Bad hostname", ...).
  static Result<Url> parse(std::string_view text);
};

}  // namespace tamri::updater
