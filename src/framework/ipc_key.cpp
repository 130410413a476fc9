/*
 * Makes the channel key from system random bytes, encodes it as text and compares two keys.
 */
#include "framework/ipc_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tamri::framework {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  // Written by hand: the exact ZeroMQ alphabet and byte order are part of the key's form.
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  if (bytes.size() % 4 != 0) return {};
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Bytes 0, 0, 0, 86 give 86 = 1 * 85 + 1 and so "00011". Five digits always suffice, as 85^5
    // exceeds 2^32.
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Division yields the lowest digit first, so the group is filled from its end.
    for (int k = 4; k >= 0; --k) {
      group[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::string> generate_ipc_key() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal; the loop goes on
  // until all 16 are filled.
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("failed to get random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return z85_encode(bytes);
}

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without an early exit; only unequal lengths return at once.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace tamri::framework
