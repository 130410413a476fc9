// The configuration compiled into the program.
#pragma once

#include <string_view>

namespace tamri::config {

inline constexpr std::string_view PRODUCT_NAME = "Tamri";
inline constexpr std::string_view VERSION = "0.2.55";
// Names the application data folder and the log folder.
inline constexpr std::string_view IDENTIFIER = "app.tamri.desktop";
// The workspace server when VITE_API_URL is not set: plain HTTP on this machine.
inline constexpr std::string_view DEFAULT_SERVER_URL = "http://localhost:8080";

}  // namespace tamri::config
