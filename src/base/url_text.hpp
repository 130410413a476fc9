// URLs in log lines: never with their user information.
#pragma once

#include <string>
#include <string_view>

namespace tamri {

// The URL with the user-info part ("user:password@") of its authority removed. Text that is not a URL
// is returned with anything that looks like user-info removed as well.
std::string redact_url(std::string_view url);

}  // namespace tamri
