#include "json/compact.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace tamri::json {
namespace {

// A scanner that accepts exactly the output forms of the compact writer: strings escaped the way it
// escapes them, integers and doubles in the forms it writes, keys strictly ascending. Hand-written
// because the check is on exact bytes, which no JSON library reports.
class Scanner {
 public:
  Scanner(std::string_view text, int max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool whole() { return value() && p_ == end_; }

 private:
  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool object() {
    if (++depth_ > max_depth_) return false;
    ++p_;  // '{'
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    std::string_view previous;
    bool first = true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* key_start = p_ + 1;
      bool escaped = false;
      if (!string(escaped)) return false;
      // An escaped key orders by its decoded bytes; leave such objects to the slow path.
      if (escaped) return false;
      const std::string_view key(key_start, static_cast<std::size_t>(p_ - 1 - key_start));
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (!value()) return false;
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      --depth_;
      return true;
    }
  }

  bool array() {
    if (++depth_ > max_depth_) return false;
    ++p_;  // '['
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!value()) return false;
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      --depth_;
      return true;
    }
  }

  static bool hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

  // Skips string bytes that need no attention (printable ASCII other than quote and backslash), eight
  // at a time, and stops exactly at the first byte that does (or near the end of the text).
  void skip_plain() {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      const std::uint64_t quote = w ^ (ones * '"');
      const std::uint64_t backslash = w ^ (ones * '\\');
      // Borrows only run upwards, so the lowest flagged byte is the first special one.
      const std::uint64_t special =
          (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w) | w) & highs;
      if (special != 0) {
        if constexpr (std::endian::native == std::endian::little) p_ += std::countr_zero(special) / 8;
        return;
      }
      p_ += 8;
    }
  }

  bool string(bool& escaped) {
    ++p_;  // opening quote
    for (;;) {
      skip_plain();
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (end_ - p_ < 2) return false;
        switch (p_[1]) {
          case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
            p_ += 2;
            continue;
          case 'u': {
            // Only control characters without a short form are written as \u00xx, in lower-case hex.
            if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1') || !hex_lower(p_[5])) {
              return false;
            }
            const int v = (p_[4] - '0') * 16 + (p_[5] <= '9' ? p_[5] - '0' : p_[5] - 'a' + 10);
            if (v == 0x08 || v == 0x09 || v == 0x0a || v == 0x0c || v == 0x0d) return false;
            p_ += 6;
            continue;
          }
          default:
            return false;
        }
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
  }

  // One well-formed multi-byte UTF-8 sequence.
  bool utf8_sequence() {
    const auto n = utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
    if (n == 0) return false;
    p_ += n;
    return true;
  }

  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* digits = p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const std::size_t int_digits = static_cast<std::size_t>(p_ - digits);
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (!is_float) {
      // "-0" reads as the integer 0 and is written "0"; 18 digits fit every integer kind.
      return int_digits <= 18 && text != "-0";
    }
    // A plain decimal (no exponent) of at most 15 significant digits reads back to those very digits,
    // so whether the writer gives it back follows from its layout alone: "I.0", or "I.F" without a
    // trailing zero, and below 1 at most four zeros after the point (more zeros take an exponent).
    const std::size_t plain_size = static_cast<std::size_t>(p_ - digits);
    if (plain_size > int_digits + 1 && digits[int_digits] == '.' &&
        std::all_of(digits + int_digits + 1, p_, [](char c) { return c >= '0' && c <= '9'; })) {
      const std::string_view integer(digits, int_digits);
      const std::string_view fraction(digits + int_digits + 1, plain_size - int_digits - 1);
      if (integer != "0") {
        if (fraction == "0" && integer.size() <= 15) return true;
        if (integer.size() + fraction.size() <= 15) return fraction.back() != '0';
      } else if (fraction == "0") {
        return true;  // "0.0" and "-0.0"
      } else {
        const std::size_t zeros = fraction.find_first_not_of('0');
        if (zeros == std::string_view::npos) return false;  // "0.00...": zero is written "0.0"
        if (fraction.size() - zeros <= 15) return zeros < 5 && fraction.back() != '0';
      }
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    if (!std::isfinite(v)) return false;
    char written[64];
    return std::string_view(written, format_double_into(written, v)) == text;
  }

  const char* p_;
  const char* end_;
  const int max_depth_;
  int depth_ = 0;
};

}  // namespace

bool is_compact_canonical(std::string_view text, int max_depth) { return Scanner(text, max_depth).whole(); }

std::string compact_or_empty_object(std::string_view text) {
  if (is_compact_canonical(text)) return std::string(text);
  return to_text(parse_json_or_empty_object(text));
}

}  // namespace tamri::json
