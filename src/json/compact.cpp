#include "json/compact.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace tamri::json {
namespace {

// One JSON number token at `p`: where it ends (null when the text there is not a number) and whether
// the compact writer writes its value back as these very bytes.
struct NumberToken {
  const char* end = nullptr;
  bool is_float = false;
  bool stored = false;
  // A float that was converted to find out: its value (finite).
  bool converted = false;
  double value = 0;
};

NumberToken scan_number(const char* p, const char* end) {
  NumberToken token;
  const char* start = p;
  if (p != end && *p == '-') ++p;
  const char* digits = p;
  if (p == end || *p < '0' || *p > '9') return token;
  if (*p == '0') {
    ++p;
  } else {
    while (p != end && *p >= '0' && *p <= '9') ++p;
  }
  const std::size_t int_digits = static_cast<std::size_t>(p - digits);
  if (p != end && *p == '.') {
    token.is_float = true;
    ++p;
    if (p == end || *p < '0' || *p > '9') return token;
    while (p != end && *p >= '0' && *p <= '9') ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    token.is_float = true;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || *p < '0' || *p > '9') return token;
    while (p != end && *p >= '0' && *p <= '9') ++p;
  }
  token.end = p;
  const std::string_view text(start, static_cast<std::size_t>(p - start));
  if (!token.is_float) {
    // "-0" reads as the integer 0 and is written "0"; 18 digits fit every integer kind.
    token.stored = int_digits <= 18 && text != "-0";
    return token;
  }
  // A plain decimal (no exponent) of at most 15 significant digits reads back to those very digits,
  // so whether the writer gives it back follows from its layout alone: "I.0", or "I.F" without a
  // trailing zero, and below 1 at most four zeros after the point (more zeros take an exponent).
  const std::size_t plain_size = static_cast<std::size_t>(p - digits);
  if (plain_size > int_digits + 1 && digits[int_digits] == '.' &&
      std::all_of(digits + int_digits + 1, p, [](char c) { return c >= '0' && c <= '9'; })) {
    const std::string_view integer(digits, int_digits);
    const std::string_view fraction(digits + int_digits + 1, plain_size - int_digits - 1);
    if (integer != "0") {
      if (fraction == "0" && integer.size() <= 15) {
        token.stored = true;
        return token;
      }
      if (integer.size() + fraction.size() <= 15) {
        token.stored = fraction.back() != '0';
        return token;
      }
    } else if (fraction == "0") {
      token.stored = true;  // "0.0" and "-0.0"
      return token;
    } else {
      const std::size_t zeros = fraction.find_first_not_of('0');
      if (zeros == std::string_view::npos) return token;  // "0.00...": zero is written "0.0"
      if (fraction.size() - zeros <= 15) {
        token.stored = zeros < 5 && fraction.back() != '0';
        return token;
      }
    }
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) return token;
  token.converted = true;
  token.value = v;
  char written[64];
  token.stored = std::string_view(written, format_double_into(written, v)) == text;
  return token;
}

// How many of the BLOCK bytes at `p` (all readable) come before the first quote, backslash or control
// character: string bytes that need no attention (the text's UTF-8 is checked as a whole beforehand).
// With `copy_to`, the block is also stored there. Sixteen bytes at a time where SSE2 is at hand.
#if defined(__SSE2__)
inline constexpr std::size_t BLOCK = 16;
inline std::size_t plain_prefix(const char* p, char* copy_to = nullptr) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (copy_to != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy_to), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1f)), _mm_set1_epi8(0x1f));  // <= 0x1f
  const __m128i special = _mm_or_si128(_mm_or_si128(quote, backslash), control);
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
  return mask == 0 ? BLOCK : static_cast<std::size_t>(std::countr_zero(mask));
}
#else
// The bytes of an eight-byte word (read as little-endian) that are a quote, a backslash or a control
// character, flagged by their top bit. Borrows only run upwards, so the lowest flagged byte is always
// the first such byte (bytes above it may be flagged wrongly).
inline std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w)) & highs;
}

inline constexpr std::size_t BLOCK = 8;
inline std::size_t plain_prefix(const char* p, char* copy_to = nullptr) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if (copy_to != nullptr) std::memcpy(copy_to, &w, 8);
  const std::uint64_t special = special_bytes(w);
  if (special == 0) return BLOCK;
  // Elsewhere than on little-endian machines the bytes of a word with a special one are looked at one by one.
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(special) / 8);
  }
  return 0;
}
#endif

// Skips string bytes that need no attention, a block at a time, and stops at the first byte that does
// (or near the end of the text).
inline const char* skip_plain(const char* p, const char* end) {
  while (static_cast<std::size_t>(end - p) >= BLOCK) {
    const std::size_t plain = plain_prefix(p);
    p += plain;
    if (plain < BLOCK) break;
  }
  return p;
}

// Whether the whole text is well-formed UTF-8 (checked at once, many bytes at a time), so that the
// scanners below need only find the bytes that matter to JSON.
bool valid_utf8_text(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

// A scanner that accepts exactly the output forms of the compact writer: strings escaped the way it
// escapes them, integers and doubles in the forms it writes, keys strictly ascending. Hand-written
// because the check is on exact bytes, which no JSON library reports.
class Scanner {
 public:
  Scanner(std::string_view text, int max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool whole(bool utf8_known) {
    return (utf8_known || valid_utf8_text(std::string_view(p_, static_cast<std::size_t>(end_ - p_)))) && value() &&
           p_ == end_;
  }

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

  void skip_plain() { p_ = tamri::json::skip_plain(p_, end_); }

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
          case '"':
          case '\\':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't': p_ += 2; continue;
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
          default: return false;
        }
      }
      ++p_;  // a plain byte near the end of the text
    }
  }

  bool number() {
    const auto scanned = scan_number(p_, end_);
    if (scanned.end == nullptr) return false;
    p_ = scanned.end;
    return scanned.stored;
  }

  const char* p_;
  const char* end_;
  const int max_depth_;
  int depth_ = 0;
};

// Scratch space of the stored-form writer, kept by each thread for its next text.
struct WriterScratch {
  struct Member {
    std::uint64_t prefix;  // the key's first eight bytes as a big-endian number, zeros after its end
    std::size_t key;       // the key's bytes in the output, between its quotes
    std::size_t key_size;
    std::size_t begin;  // the whole member, "key":value, in the output
    std::size_t end;
  };
  std::vector<Member> members;  // the members of every object being read, innermost last
  std::vector<std::uint32_t> order;
  std::vector<std::size_t> aside;  // where each member lies in `moved`
  std::vector<char> moved;
};

// Writes the stored form of JSON text straight from the text, without building a tree: tokens already
// in stored form are copied, other strings and numbers are written anew, and each object's members,
// written as they come, are put in ascending byte order of the key within the object's own stretch of
// the output once its closing brace is read. Hand-written because no JSON library writes sorted members
// without building a tree first. What it does not take on (see write_stored_form) makes it give up.
//
// The output never runs ahead of the input read so far, except where a number is written longer than
// it came, so the output buffer is sized to the text once and grown only for such numbers.
class StoredWriter {
 public:
  StoredWriter(std::string_view text, int max_depth, std::string& out, WriterScratch& scratch)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), out_(out), s_(scratch) {
    start_ = out_.size();
    // Sized without clearing the new bytes: only bytes already written are used.
    out_.resize_and_overwrite(start_ + text.size() + SLACK, [](char*, std::size_t n) { return n; });
    base_ = out_.data();
    w_ = base_ + start_;
    s_.members.clear();  // a text given up on may have left members behind
  }

  bool whole(bool utf8_known) {
    const bool read = (utf8_known || valid_utf8_text(std::string_view(p_, static_cast<std::size_t>(end_ - p_)))) &&
                      value_at_top();
    out_.resize(static_cast<std::size_t>(w_ - base_));
    return read;
  }

 private:
  using Member = WriterScratch::Member;
  // Room kept beyond the output's bound, for the block stores of strings and for one number.
  static constexpr std::size_t SLACK = 64;

  bool value_at_top() {
    skip_space();
    if (!value()) return false;
    skip_space();
    return p_ == end_;
  }

  std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - base_); }

  // Makes room for `size` output bytes besides the input left to read.
  void make_room(std::size_t size) {
    const std::size_t at = offset(w_);
    const std::size_t needed = at + size + static_cast<std::size_t>(end_ - p_) + SLACK;
    if (needed <= out_.size()) return;
    out_.resize(std::max(needed, out_.size() * 2));
    base_ = out_.data();
    w_ = base_ + at;
  }

  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  void put(char c) { *w_++ = c; }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    std::memcpy(w_, word.data(), word.size());
    w_ += word.size();
    p_ += word.size();
    return true;
  }

  bool array() {
    if (++depth_ > max_depth_) return false;
    ++p_;  // '['
    put('[');
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      put(']');
      --depth_;
      return true;
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        put(',');
        skip_space();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      put(']');
      --depth_;
      return true;
    }
  }

  // Keys hold no NUL byte (control characters take escapes, and such keys are left to the general
  // parser), so zeros after a short key order it before any longer key that it begins.
  int compare_keys(const Member& a, const Member& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if (a.key_size <= 8 && b.key_size <= 8) return 0;
    return std::string_view(base_ + a.key, a.key_size).compare(std::string_view(base_ + b.key, b.key_size));
  }

  bool object() {
    if (++depth_ > max_depth_) return false;
    ++p_;  // '{'
    put('{');
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      put('}');
      --depth_;
      return true;
    }
    const std::size_t first = s_.members.size();
    bool ordered = true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      Member m{};
      m.begin = offset(w_);
      if (!string(&m)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      put(':');
      skip_space();
      if (!value()) return false;  // an object inside has taken its members off again
      m.end = offset(w_);
      if (s_.members.size() > first) {
        const int order = compare_keys(s_.members.back(), m);
        if (order == 0) return false;  // a repeated key: left to the general parser, which keeps one
        if (order > 0) ordered = false;
      }
      s_.members.push_back(m);
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        put(',');
        skip_space();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    if (!ordered && !put_in_order(first)) return false;
    s_.members.resize(first);
    put('}');
    --depth_;
    return true;
  }

  // Rewrites the members from `first` on (the end of the output) in ascending order of their keys. The
  // largest member is moved once within the output to where it belongs; the others go through the
  // scratch space.
  bool put_in_order(std::size_t first) {
    const std::size_t n = s_.members.size() - first;
    const Member* members = s_.members.data() + first;
    auto& order = s_.order;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    auto less = [&](std::uint32_t a, std::uint32_t b) { return compare_keys(members[a], members[b]) < 0; };
    if (n <= 16) {
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t item = order[i];
        std::size_t j = i;
        for (; j > 0 && less(item, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = item;
      }
    } else {
      std::sort(order.begin(), order.end(), less);
    }
    for (std::size_t i = 1; i < n; ++i) {
      if (compare_keys(members[order[i - 1]], members[order[i]]) == 0) return false;  // a repeated key
    }
    std::size_t largest = 0;
    for (std::size_t i = 1; i < n; ++i) {
      if (members[i].end - members[i].begin > members[largest].end - members[largest].begin) largest = i;
    }
    // Every other member aside, in input order.
    auto& moved = s_.moved;
    auto& at = s_.aside;
    at.resize(n);
    std::size_t aside_size = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != largest) aside_size += members[i].end - members[i].begin;
    }
    if (moved.size() < aside_size) moved.resize(std::max(aside_size, 2 * moved.size()));
    std::size_t filled = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == largest) continue;
      at[i] = filled;
      std::memcpy(moved.data() + filled, base_ + members[i].begin, members[i].end - members[i].begin);
      filled += members[i].end - members[i].begin;
    }
    // The largest member to its place: after the members ordered before it, each with its comma.
    const std::size_t region = members[0].begin;
    std::size_t before = 0;
    for (std::size_t k = 0; order[k] != largest; ++k) before += members[order[k]].end - members[order[k]].begin + 1;
    const Member& big = members[largest];
    std::memmove(base_ + region + before, base_ + big.begin, big.end - big.begin);
    // The others around it.
    char* w = base_ + region;
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) *w++ = ',';
      const std::size_t i = order[k];
      const std::size_t size = members[i].end - members[i].begin;
      if (i != largest) std::memcpy(w, moved.data() + at[i], size);
      w += size;
    }
    return true;
  }

  // A string; for a key, where its bytes lie in the output. A key whose stored form needs an escape
  // orders by its decoded bytes, not by the written ones: such objects are left to the general parser.
  bool string(Member* key) {
    ++p_;  // opening quote
    put('"');
    if (key != nullptr) key->key = offset(w_);
    for (;;) {
      // Plain bytes are copied a block at a time (the output has room: it never runs ahead of the input).
      while (static_cast<std::size_t>(end_ - p_) >= BLOCK) {
        const std::size_t plain = plain_prefix(p_, w_);
        w_ += plain;
        p_ += plain;
        if (plain < BLOCK) break;
      }
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        if (!escape(key != nullptr)) return false;
        continue;
      }
      if (c < 0x20) return false;
      put(static_cast<char>(c));  // a plain byte near the end of the text (or where a word held a special one)
      ++p_;
    }
    if (key != nullptr) {
      key->key_size = offset(w_) - key->key;
      std::uint64_t word;
      std::memcpy(&word, base_ + key->key, 8);  // within the output's slack
      if (key->key_size < 8) word &= (std::uint64_t{1} << (8 * key->key_size)) - 1;
      key->prefix = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    }
    ++p_;
    put('"');
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at p_; advances past them.
  bool unicode_escape(unsigned& cp) {
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
    cp = 0;
    for (int i = 2; i < 6; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(d);
    }
    p_ += 6;
    return true;
  }

  // One escape at p_, written as the compact writer writes the character it stands for (never longer
  // than the escape).
  bool escape(bool in_key) {
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    switch (e) {
      case '/':
        put('/');
        p_ += 2;
        return true;
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        if (in_key) return false;
        put('\\');
        put(e);
        p_ += 2;
        return true;
      case 'u': break;
      default: return false;
    }
    unsigned cp = 0;
    if (!unicode_escape(cp)) return false;
    if (cp >= 0xdc00 && cp <= 0xdfff) return false;  // a low surrogate alone
    if (cp >= 0xd800 && cp <= 0xdbff) {
      unsigned low = 0;
      if (!unicode_escape(low) || low < 0xdc00 || low > 0xdfff) return false;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    if (cp < 0x20 || cp == '"' || cp == '\\') {
      if (in_key) return false;
      static constexpr char hex[] = "0123456789abcdef";
      switch (cp) {
        case '"':
          put('\\');
          put('"');
          break;
        case '\\':
          put('\\');
          put('\\');
          break;
        case '\b':
          put('\\');
          put('b');
          break;
        case '\f':
          put('\\');
          put('f');
          break;
        case '\n':
          put('\\');
          put('n');
          break;
        case '\r':
          put('\\');
          put('r');
          break;
        case '\t':
          put('\\');
          put('t');
          break;
        default:
          std::memcpy(w_, "\\u00", 4);
          w_ += 4;
          put(hex[cp >> 4]);
          put(hex[cp & 0xf]);
      }
      return true;
    }
    if (cp < 0x80) {
      put(static_cast<char>(cp));
    } else if (cp < 0x800) {
      put(static_cast<char>(0xc0 | (cp >> 6)));
      put(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      put(static_cast<char>(0xe0 | (cp >> 12)));
      put(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      put(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      put(static_cast<char>(0xf0 | (cp >> 18)));
      put(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      put(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      put(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    return true;
  }

  bool number() {
    const char* start = p_;
    const auto token = scan_number(p_, end_);
    if (token.end == nullptr) return false;
    p_ = token.end;
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (token.stored) {
      std::memcpy(w_, text.data(), text.size());
      w_ += text.size();
      return true;
    }
    if (!token.is_float) {
      // An integer is written with its own digits: only "-0" changes. Beyond 64 bits the general parser
      // reads it as a double: left to it.
      if (text == "-0") {
        put('0');
        return true;
      }
      std::int64_t i = 0;
      std::uint64_t u = 0;
      const char* last = text.data() + text.size();
      const auto as_i64 = std::from_chars(text.data(), last, i);
      const auto as_u64 = std::from_chars(text.data(), last, u);
      if ((as_i64.ec != std::errc() || as_i64.ptr != last) && (as_u64.ec != std::errc() || as_u64.ptr != last)) {
        return false;
      }
      std::memcpy(w_, text.data(), text.size());
      w_ += text.size();
      return true;
    }
    double value = token.value;
    if (!token.converted) {
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    }
    if (!std::isfinite(value)) return false;  // beyond the range of a double: left to the general parser
    char written[64];
    const std::size_t size = format_double_into(written, value);
    make_room(size);
    std::memcpy(w_, written, size);
    w_ += size;
    return true;
  }

  const char* p_;
  const char* end_;
  const int max_depth_;
  int depth_ = 0;
  std::string& out_;
  WriterScratch& s_;
  std::size_t start_ = 0;
  char* base_ = nullptr;  // out_'s bytes
  char* w_ = nullptr;     // where the next output byte goes
};

}  // namespace

bool is_compact_canonical(std::string_view text, int max_depth, bool utf8_known) {
  return Scanner(text, max_depth).whole(utf8_known);
}

bool write_stored_form(std::string_view text, int max_depth, std::string& out, bool utf8_known) {
  thread_local WriterScratch scratch;
  return StoredWriter(text, max_depth, out, scratch).whole(utf8_known);
}

StoredForm append_stored_form(std::string_view text, int max_depth, std::string& out, bool utf8_known) {
  if (is_compact_canonical(text, max_depth, utf8_known)) return StoredForm::AsItCame;
  const std::size_t start = out.size();
  if (write_stored_form(text, max_depth, out, utf8_known)) return StoredForm::Written;
  out.resize(start);
  auto parsed = parse(text, max_depth);
  if (!parsed) return StoredForm::NotJson;
  write_value(out, *parsed);
  return StoredForm::Written;
}

std::optional<std::string_view> stored_form(std::string_view text, int max_depth, std::string& scratch,
                                            bool utf8_known) {
  scratch.clear();
  switch (append_stored_form(text, max_depth, scratch, utf8_known)) {
    case StoredForm::AsItCame: return text;
    case StoredForm::Written: return std::string_view(scratch);
    case StoredForm::NotJson: break;
  }
  return std::nullopt;
}

std::string compact_or_empty_object(std::string_view text) {
  std::string scratch;
  const auto stored = stored_form(text, 128, scratch);
  if (!stored) return "{}";
  if (stored->data() == text.data()) return std::string(text);
  return scratch;
}

std::optional<std::string_view> CompactText::stored(std::string& scratch) const {
  if (unchecked_depth_ < 0) return text();
  return stored_form(view_, unchecked_depth_, scratch, /*utf8_known=*/true);
}

}  // namespace tamri::json
