// The log facility: one record per line, "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in UTC,
// written to standard output (or standard error for the harness) and to "Tamri.log" in the log
// folder (40,000-byte limit, one file kept). Global level Debug; Trace is dropped everywhere; the
// library layers (TLS, HTTP, HTTP utility, HTTP/2, windowing) are capped at Info. The console may show
// less than the file: the app's terminal shows Info and above unless TAMRI_LOG asks for more.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/fmt/fmt.h>

namespace tamri::log {

enum class Level { Trace, Debug, Info, Warn, Error };

namespace target {
inline constexpr std::string_view LIB = "tamri_desktop_lib";
inline constexpr std::string_view DB = "tamri_desktop_lib::db";
inline constexpr std::string_view UPDATER = "tamri_desktop_lib::updater";
inline constexpr std::string_view SYNC_ENGINE = "tamri_desktop_lib::sync_engine";
// Library layers, capped at Info.
inline constexpr std::string_view TLS = "tls";
inline constexpr std::string_view HTTP = "http";
inline constexpr std::string_view HTTP_UTIL = "http_util";
inline constexpr std::string_view HTTP2 = "http2";
inline constexpr std::string_view WINDOWING = "windowing";
}  // namespace target

inline constexpr std::size_t LOG_FILE_LIMIT = 40'000;
inline constexpr std::string_view LOG_FILE_NAME = "Tamri.log";

struct Settings {
  enum class Console { Stdout, Stderr, None };
  Console console = Console::Stdout;
  // The least level the console shows (the file always takes every record that is enabled).
  Level console_level = Level::Debug;
  // Folder of "Tamri.log"; none writes no file.
  std::optional<std::filesystem::path> log_dir;
};

// Replaces the outputs. Until the first call, records go to standard error.
void init(const Settings& settings);

// The environment variable that sets the app's terminal level ("debug", "info", "warn" or "error").
inline constexpr std::string_view CONSOLE_LEVEL_VARIABLE = "TAMRI_LOG";
// The terminal level for the variable's value: Info when it is unset, empty or not a level name.
Level console_level_from(const char* value);

// Whether a record of this level and target would be written anywhere.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// The line a record is written as, for the given UTC time in seconds since the epoch.
std::string format_record(long long unix_seconds, Level level, std::string_view target, std::string_view message);

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}

// Collects the records written while it lives (for tests), in addition to the outputs.
class Capture {
 public:
  struct Record {
    Level level;
    std::string target;
    std::string message;
  };
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;
  bool contains(std::string_view message) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamri::log
