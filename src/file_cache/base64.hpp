// Standard base64 (RFC 4648 alphabet, "=" padding) for file contents crossing the command channel.
// Decoding requires canonical padding and zero trailing bits and accepts no whitespace; its failures
// read "Invalid symbol {byte}, offset {i}.", "Invalid last symbol {byte}, offset {i}.",
// "Invalid input length: {n}" and "Invalid padding".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tamri::file_cache {

// Decodes a canonical text in one pass over a table; any other text goes to the exact decoder for its
// message.
Result<std::string> base64_decode(std::string_view text);
// The exact decoder: the same answers symbol by symbol, slower; the reference the fast path is held to.
Result<std::string> base64_decode_exact(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The ways the fast decoder can turn symbols into bytes: one quad at a time through tables, or 16 or 32
// symbols at a time with the processor's vector instructions. The widest one the processor runs is
// chosen at start; every kernel gives the same bytes, and any text one refuses goes to the exact decoder.
enum class Base64Kernel { scalar, ssse3, avx2 };
// The kernels this processor runs, narrowest first (the last is the one in use).
std::vector<Base64Kernel> base64_kernels();
// base64_decode with the given kernel (the scalar one when the processor cannot run it): for holding
// every kernel to the exact decoder.
Result<std::string> base64_decode_using(Base64Kernel kernel, std::string_view text);

// The number of bytes a canonical text decodes to (for any other text the number means nothing).
std::size_t base64_decoded_size(std::string_view text);

// The size of the pieces base64_decode_each hands over by default (a multiple of 3): 768 KiB, so a
// picture of a few megabytes takes a handful of writes while its piece still sits in the cache.
inline constexpr std::size_t BASE64_PIECE = 3 * 262144;

// Decodes `text` piece by piece into a buffer of this thread, handing `sink` each piece (at most `piece`
// bytes, a multiple of 3; none for an empty text) in order, so a large file never lies whole in memory.
// The answer is the one base64_decode gives: a text that is not canonical answers its message, also
// when pieces already went to the sink; a sink that fails ends it with its error, unless the text has
// a fault of its own further on, whose message wins.
Result<void> base64_decode_each(std::string_view text, const std::function<Result<void>(std::string_view)>& sink,
                                std::size_t piece = BASE64_PIECE);

}  // namespace tamri::file_cache
