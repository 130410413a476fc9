// Standard base64 (RFC 4648 alphabet, "=" padding) for file contents crossing the command channel.
// Decoding requires canonical padding and zero trailing bits and accepts no whitespace; its failures
// read "Invalid symbol {byte}, offset {i}.", "Invalid last symbol {byte}, offset {i}.",
// "Invalid input length: {n}" and "Invalid padding".
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tamri::file_cache {

// Decodes a canonical text in one pass over a table; any other text goes to the exact decoder for its
// message.
Result<std::string> base64_decode(std::string_view text);
// The exact decoder: the same answers symbol by symbol, slower; the reference the fast path is held to.
Result<std::string> base64_decode_exact(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace tamri::file_cache
