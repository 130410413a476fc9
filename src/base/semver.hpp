// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence: numbers compare
// numerically, a pre-release sorts before its release, build metadata does not count.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tamri {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;

  // Fails with "invalid version `{}`: {}" naming what is wrong.
  static Result<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace tamri
