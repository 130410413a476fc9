// The system's text for an operating-system error, the way the program reports them:
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace tamri {

std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace tamri
