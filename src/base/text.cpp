#include "base/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tamri {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Appends the lower-case form of `text` to `out`. With the root locale, every character's full
// lower-case mapping is its simple one-to-one mapping except for two: U+0130 (İ, which becomes two
// characters) and U+03A3 (Σ, whose form depends on its place in the word). Text without them (and
// well-formed) is mapped character by character; everything else goes through the full mapping.
}  // namespace

void append_unicode_lower(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    for (const char c : text) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c);
    return;
  }
  if (text.find("\xC4\xB0") == std::string_view::npos && text.find("\xCE\xA3") == std::string_view::npos) {
    const std::size_t start = out.size();
    // A character's lower-case form never takes more than twice its bytes (at most 3 for every 2).
    out.resize(start + text.size() * 2 + U8_MAX_LENGTH);
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t written = 0;
    bool well_formed = true;
    for (int32_t i = 0; i < length;) {
      const std::uint8_t b = s[i];
      if (b < 0x80) {
        dest[written++] = (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
        ++i;
        continue;
      }
      UChar32 c;
      U8_NEXT(s, i, length, c);
      if (c < 0) {
        well_formed = false;
        break;
      }
      U8_APPEND_UNSAFE(dest, written, u_tolower(c));
    }
    if (well_formed) {
      out.resize(start + static_cast<std::size_t>(written));
      return;
    }
    out.resize(start);
  }
  out += unicode_lower_full(text);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_unicode_lower(text, out);
  return out;
}

std::string unicode_lower_full(std::string_view text) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  // "" is the root locale: no language-specific rules, the same result everywhere.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace tamri
