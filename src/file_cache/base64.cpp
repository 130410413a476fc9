#include "file_cache/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <sodium.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tamri::file_cache {
namespace {

constexpr std::uint8_t INVALID = 0xff;
constexpr char PAD = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = INVALID;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
constexpr auto TABLE = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

// The error chosen for a malformed text follows the order in which the front end's encoder family
// reports them (a trailing stray byte first, then the body left to right, then the last quad), so the
// same text gives the same message on both sides; no library reports it that way.
Result<std::string> base64_decode_exact(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  if (rem == 1) {
    const unsigned char last = in[n - 1];
    if (last != PAD && TABLE[last] == INVALID) return fail(invalid_symbol(n - 1, last));
  }
  // Every complete quad but the last one (which may carry padding) decodes without padding.
  std::size_t body = n - rem;
  body = rem == 0 ? (body >= 4 ? body - 4 : 0) : body;
  std::string out;
  out.reserve(n / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t acc = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto v = TABLE[in[i + k]];
      if (v == INVALID) return fail(invalid_symbol(i + k, in[i + k]));
      acc = (acc << 6) | v;
    }
    out.push_back(static_cast<char>(acc >> 16));
    out.push_back(static_cast<char>((acc >> 8) & 0xff));
    out.push_back(static_cast<char>(acc & 0xff));
  }

  std::size_t morsels = 0, padding = 0, first_padding = 0;
  unsigned char last_symbol = 0;
  std::array<std::uint8_t, 4> m{};
  for (std::size_t k = 0; body + k < n; ++k) {
    const unsigned char b = in[body + k];
    if (b == PAD) {
      if (k < 2) return fail(invalid_symbol(body + k, b));
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    if (padding > 0) return fail(invalid_symbol(body + first_padding, PAD));
    last_symbol = b;
    const auto v = TABLE[b];
    if (v == INVALID) return fail(invalid_symbol(body + k, b));
    m[morsels++] = v;
  }
  if (n != 0 && morsels < 2) return fail("Invalid input length: " + std::to_string(body + morsels));
  if ((padding + morsels) % 4 != 0) return fail("Invalid padding");
  const std::size_t bytes = morsels * 6 / 8;
  const std::uint32_t acc = (std::uint32_t(m[0]) << 26) | (std::uint32_t(m[1]) << 20) | (std::uint32_t(m[2]) << 14) |
                            (std::uint32_t(m[3]) << 8);
  const std::uint32_t mask = bytes == 0 ? ~0u : (~0u >> (bytes * 8));
  if ((acc & mask) != 0) {
    return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                std::to_string(body + morsels - 1) + ".");
  }
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((acc >> (24 - 8 * k)) & 0xff));
  return out;
}

namespace {

// Each symbol's six bits already in their place within a quad's 24 bits, one table per position, so a
// quad decodes with four loads and three ORs; a symbol outside the alphabet sets bit 24 instead.
constexpr std::uint32_t OUTSIDE = 1u << 24;
constexpr std::array<std::uint32_t, 256> shifted_table(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = TABLE[c] == INVALID ? OUTSIDE : std::uint32_t(TABLE[c]) << shift;
  return t;
}
constexpr auto D0 = shifted_table(18);
constexpr auto D1 = shifted_table(12);
constexpr auto D2 = shifted_table(6);
constexpr auto D3 = shifted_table(0);

// Decodes `quads` quads of alphabet symbols (no padding) to 3 bytes each; the answer has OUTSIDE set
// when any symbol was not of the alphabet.
std::uint32_t decode_quads_scalar(const unsigned char* in, std::size_t quads, char* dst) {
  std::uint32_t bad = 0;
  for (const unsigned char* end = in + 4 * quads; in < end; in += 4, dst += 3) {
    const std::uint32_t acc = D0[in[0]] | D1[in[1]] | D2[in[2]] | D3[in[3]];
    bad |= acc;
    dst[0] = static_cast<char>(acc >> 16);
    dst[1] = static_cast<char>(acc >> 8);
    dst[2] = static_cast<char>(acc);
  }
  return bad & OUTSIDE;
}

#if defined(__x86_64__) || defined(__i386__)
#define TAMRI_BASE64_VECTORS 1

// The vector kernels take 16 or 32 symbols at a time. Each symbol's class comes from two nibble tables:
// the high nibble picks one bit (0x10 for rows that hold no symbol of the alphabet at all), the low
// nibble's entry has that bit set when the symbol in that row and column is not of the alphabet; a
// block with any such pair goes back to the caller as refused, and the exact decoder finds its message.
// A valid symbol's value is the symbol plus an offset chosen by its high nibble ("/" apart, which shares
// its row with "+"). The values are then packed four by four into three bytes.
#define TAMRI_NIBBLE_TABLES(set)                                                                                    \
  const auto lut_lo = set(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, \
                          0x1A);                                                                                    \
  const auto lut_hi = set(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, \
                          0x10);                                                                                    \
  const auto lut_roll = set(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);                              \
  const auto pack_order = set(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)

#define TAMRI_AVX2_BYTES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) std::uint32_t decode_quads_avx2(const unsigned char* in, std::size_t quads, char* dst) {
  TAMRI_NIBBLE_TABLES(TAMRI_AVX2_BYTES);
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // 8 quads in, 24 bytes out, stored as 32: the loop keeps 8 bytes of room ahead of what it writes.
  for (; quads >= 11; quads -= 8, in += 32, dst += 24) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), low_nibble);
    const __m256i lo_nibbles = _mm256_and_si256(text, low_nibble);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) return OUTSIDE;
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi_nibbles));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, merge_pairs);
    const __m256i words = _mm256_madd_epi16(pairs, merge_quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack_order), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), bytes);
  }
  return decode_quads_scalar(in, quads, dst);
}

__attribute__((target("ssse3"))) std::uint32_t decode_quads_ssse3(const unsigned char* in, std::size_t quads,
                                                                  char* dst) {
  TAMRI_NIBBLE_TABLES(_mm_setr_epi8);
  const __m128i low_nibble = _mm_set1_epi8(0x0f);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i zero = _mm_setzero_si128();
  const __m128i merge_pairs = _mm_set1_epi32(0x01400140);
  const __m128i merge_quads = _mm_set1_epi32(0x00011000);
  // 4 quads in, 12 bytes out, stored as 16: the loop keeps 4 bytes of room ahead of what it writes.
  for (; quads >= 6; quads -= 4, in += 16, dst += 12) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(text, 4), low_nibble);
    const __m128i lo_nibbles = _mm_and_si128(text, low_nibble);
    const __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    const __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), zero)) != 0xffff) return OUTSIDE;
    const __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), hi_nibbles));
    const __m128i values = _mm_add_epi8(text, roll);
    const __m128i words = _mm_madd_epi16(_mm_maddubs_epi16(values, merge_pairs), merge_quads);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(words, pack_order));
  }
  return decode_quads_scalar(in, quads, dst);
}

#undef TAMRI_NIBBLE_TABLES
#undef TAMRI_AVX2_BYTES
#endif

using QuadsKernel = std::uint32_t (*)(const unsigned char*, std::size_t, char*);

QuadsKernel kernel_of(Base64Kernel kernel) {
  switch (kernel) {
#ifdef TAMRI_BASE64_VECTORS
    case Base64Kernel::avx2: return decode_quads_avx2;
    case Base64Kernel::ssse3: return decode_quads_ssse3;
#endif
    default: return decode_quads_scalar;
  }
}

bool can_run(Base64Kernel kernel) {
#ifdef TAMRI_BASE64_VECTORS
  __builtin_cpu_init();  // a no-op once done; needed when asked before the program's constructors ran
#endif
  switch (kernel) {
    case Base64Kernel::scalar: return true;
#ifdef TAMRI_BASE64_VECTORS
    case Base64Kernel::ssse3: return __builtin_cpu_supports("ssse3");
    case Base64Kernel::avx2: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

// The widest kernel this processor runs, chosen once.
QuadsKernel chosen_kernel() {
  static const QuadsKernel chosen = kernel_of(base64_kernels().back());
  return chosen;
}

std::size_t padding_of(const unsigned char* in, std::size_t n) {
  return in[n - 1] != PAD ? 0 : in[n - 2] != PAD ? 1 : 2;
}

// The last quad of a text whose length is a non-zero multiple of four: its 1 to 3 bytes written to
// `dst`, their number answered; none when a symbol is outside the alphabet or trailing bits are set.
std::optional<std::size_t> decode_last_quad(const unsigned char* last, std::size_t pad, char* dst) {
  const std::uint32_t acc = D0[last[0]] | D1[last[1]] | (pad >= 2 ? 0 : D2[last[2]]) | (pad >= 1 ? 0 : D3[last[3]]);
  // The bits below the last byte written must be zero: 4 bits with two "=", 2 bits with one.
  const std::uint32_t trailing = pad == 2 ? (acc & 0xffff) : pad == 1 ? (acc & 0xff) : 0;
  if ((acc & OUTSIDE) != 0 || trailing != 0) return std::nullopt;
  dst[0] = static_cast<char>(acc >> 16);
  if (pad < 2) dst[1] = static_cast<char>(acc >> 8);
  if (pad < 1) dst[2] = static_cast<char>(acc);
  return 3 - pad;
}

// The bytes of a canonical text (length a multiple of four, only alphabet symbols but for one or two
// "=" at the very end, zero trailing bits), or nothing for any other text.
std::optional<std::string> decode_canonical(std::string_view text, QuadsKernel decode_quads) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return std::string();
  if (n % 4 != 0) return std::nullopt;
  const std::size_t pad = padding_of(in, n);
  const std::size_t size = n / 4 * 3 - pad;
  std::string out;
  bool valid = true;
  out.resize_and_overwrite(size, [&](char* dst, std::size_t) {
    const std::size_t body = n / 4 - 1;  // every quad but the last
    const std::uint32_t bad = decode_quads(in, body, dst);
    char last[3];
    const auto tail = decode_last_quad(in + n - 4, pad, last);
    valid = (bad & OUTSIDE) == 0 && tail;
    if (valid) std::copy(last, last + *tail, dst + 3 * body);
    return size;
  });
  if (!valid) return std::nullopt;
  return out;
}

// The buffer the pieces of this thread are decoded into: allocated (and first touched) once, then kept.
char* piece_buffer(std::size_t size) {
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t capacity = 0;
  if (capacity < size) {
    buffer = std::make_unique_for_overwrite<char[]>(size);
    capacity = size;
  }
  return buffer.get();
}

// The message for a text that is not canonical; none for a canonical one.
std::optional<Error> fault_of(std::string_view text) {
  if (decode_canonical(text, chosen_kernel())) return std::nullopt;
  auto exact = base64_decode_exact(text);
  if (exact) return std::nullopt;  // never reached: the exact decoder refuses what the table refuses
  return exact.error();
}

}  // namespace

std::vector<Base64Kernel> base64_kernels() {
  std::vector<Base64Kernel> out;
  for (auto k : {Base64Kernel::scalar, Base64Kernel::ssse3, Base64Kernel::avx2}) {
    if (can_run(k)) out.push_back(k);
  }
  return out;
}

Result<std::string> base64_decode_using(Base64Kernel kernel, std::string_view text) {
  if (!can_run(kernel)) kernel = Base64Kernel::scalar;
  if (auto bytes = decode_canonical(text, kernel_of(kernel))) return std::move(*bytes);
  return base64_decode_exact(text);
}

Result<std::string> base64_decode(std::string_view text) {
  if (auto bytes = decode_canonical(text, chosen_kernel())) return std::move(*bytes);
  // Only a text that is not canonical gets here: the exact decoder finds the same error it would have.
  return base64_decode_exact(text);
}

std::size_t base64_decoded_size(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0 || n % 4 != 0) return n / 4 * 3;
  return n / 4 * 3 - padding_of(reinterpret_cast<const unsigned char*>(text.data()), n);
}

Result<void> base64_decode_each(std::string_view text, const std::function<Result<void>(std::string_view)>& sink,
                                std::size_t piece) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return ok();
  const auto refuse = [&]() -> Result<void> {
    auto exact = base64_decode_exact(text);
    if (!exact) return std::unexpected(exact.error());
    return fail("Invalid padding");  // never reached: the exact decoder refuses what the table refuses
  };
  if (n % 4 != 0) return refuse();
  piece = std::max<std::size_t>(3, piece / 3 * 3);
  const auto give = [&](std::string_view bytes) -> Result<void> {
    auto taken = sink(bytes);
    if (taken) return ok();
    // The text's own fault further on is what a decoding before any writing would have answered.
    if (auto fault = fault_of(text)) return std::unexpected(std::move(*fault));
    return taken;
  };
  const QuadsKernel decode_quads = chosen_kernel();
  char* buffer = piece_buffer(piece + 3);
  const unsigned char* q = in;
  const unsigned char* body_end = in + n - 4;  // every quad but the last
  std::size_t used = 0;
  for (;;) {
    const std::size_t quads = std::min<std::size_t>((body_end - q) / 4, (piece - used) / 3);
    if (decode_quads(q, quads, buffer + used) & OUTSIDE) return refuse();
    q += 4 * quads;
    used += 3 * quads;
    if (q == body_end) break;
    if (auto given = give({buffer, used}); !given) return given;
    used = 0;
  }
  const auto tail = decode_last_quad(body_end, padding_of(in, n), buffer + used);
  if (!tail) return refuse();
  used += *tail;
  if (used > piece) {  // the last quad's bytes went past a full piece: hand over the piece first
    if (auto given = give({buffer, piece}); !given) return given;
    return give({buffer + piece, used - piece});
  }
  return give({buffer, used});
}

std::string base64_encode(std::string_view bytes) {
  const auto len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating NUL
  return out;
}

}  // namespace tamri::file_cache
