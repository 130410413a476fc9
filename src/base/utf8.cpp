/*
 * Walks UTF-8 one sequence at a time. Validation strips the measured sequence from the front until
 * nothing is left or a length of 0 marks bad bytes, while the lossy copy leaves the stepping to
 * ICU.
 */
#include "base/utf8.hpp"

#include <unicode/utf8.h>

namespace tamri {

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  std::size_t extra;
  char32_t cp;
  // Lead bytes 0xc0 and 0xc1 are left out because they could only start overlong forms.
  if (c >= 0xc2 && c <= 0xdf) {
    extra = 1;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    extra = 2;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() <= extra) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cc = static_cast<unsigned char>(s[k]);
    if ((cc & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  // The bytes E0 80 80 have the right shape but decode to 0, below 0x800, so they are refused as
  // overlong.
  if (extra == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return 0;
  if (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) return 0;
  return extra + 1;
}

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const auto n = utf8_sequence_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t length = bytes.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c = 0;
    // This moves i forward even on ill-formed input, so the loop always ends.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += REPLACEMENT_CHARACTER;
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace tamri
