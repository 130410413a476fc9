// Unicode default lower-casing (full case mapping, the root locale: the same result everywhere) of
// UTF-8 text, used wherever the program compares or derives text case-insensitively.
#pragma once

#include <string>
#include <string_view>

namespace tamri {

std::string unicode_lower(std::string_view text);
// Appends the lower-case form of `text` to `out`.
void append_unicode_lower(std::string_view text, std::string& out);
// The same, always through the library's full case mapping (unicode_lower maps character by character
// where that gives the same result).
std::string unicode_lower_full(std::string_view text);

}  // namespace tamri
