// The message-channel key: 16 random bytes from the operating system, written as 20 characters of Z85
// (ZeroMQ Base-85: each 4-byte group read big-endian and written as 5 characters). It is created once
// per launch, placed in the app page's channel script, and every invocation must carry it back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tamri::framework {

// Z85 text of the bytes; their count must be a multiple of 4 (else the result is empty).
std::string z85_encode(std::span<const std::uint8_t> bytes);

// A new key; fails when the operating system gives no random bytes.
Result<std::string> generate_ipc_key();

// Compares in time independent of where the texts differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace tamri::framework
