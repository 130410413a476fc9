// UTF-8 validity, as the program's text types require it.
#pragma once

#include <string_view>

namespace tamri {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view s);

}  // namespace tamri
