// Text helpers shared by the features.
#pragma once

#include <string>
#include <string_view>

namespace tamri {

// Unicode default lower-casing (full case mapping, locale-independent) of UTF-8 text.
std::string unicode_lower(std::string_view text);

}  // namespace tamri
