// UTF-8 validity, as the program's text types require it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamri {

// Length of the well-formed UTF-8 sequence that starts `s` (1 to 4), or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view s);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tamri
