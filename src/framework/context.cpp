/*
 * Reads a version of exactly three dot-separated unsigned numbers, so "1.2.3" is accepted and
 * "1.2" is refused.
 */
#include "framework/context.hpp"

#include <charconv>

namespace tamri::framework {

Result<SemVer> parse_semver(std::string_view text) {
  std::uint64_t parts[3] = {};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    // from_chars takes no sign or leading space, and reports a number too large for 64 bits as an
    // error.
    if (ec != std::errc() || next == p) return fail("invalid version: " + std::string(text));
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return fail("invalid version: " + std::string(text));
      ++p;
    }
  }
  // Leftover text is refused, such as the "-beta" of "1.2.3-beta".
  if (p != end) return fail("invalid version: " + std::string(text));
  return SemVer{parts[0], parts[1], parts[2]};
}

}  // namespace tamri::framework
