#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;
using tamri::log::Level;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path temp_dir() {
  char tmpl[] = "/tmp/tamri-log-XXXXXX";
  return fs::path(::mkdtemp(tmpl));
}

}  // namespace

TEST(LogRecord, BracketedUtcFields) {
  // 2026-12-16T23:30:00Z: a machine at UTC+1 shows 00:30 on the 17th, the record keeps the UTC day.
  EXPECT_EQ(
      tamri::log::format_record(1797463800, Level::Info, "tamri_desktop_lib::db", "db: applied schema migration v1"),
      "[2026-12-16][23:30:00][INFO][tamri_desktop_lib::db] db: applied schema migration v1\n");
  EXPECT_EQ(tamri::log::format_record(31536000, Level::Warn, "t", "m"), "[1971-01-01][00:00:00][WARN][t] m\n");
  EXPECT_EQ(tamri::log::format_record(31536000, Level::Error, "t", "m"), "[1971-01-01][00:00:00][ERROR][t] m\n");
  EXPECT_EQ(tamri::log::format_record(31536000, Level::Debug, "t", "m"), "[1971-01-01][00:00:00][DEBUG][t] m\n");
}

TEST(LogLevels, DebugEverywhereButTheLibraryLayers) {
  using tamri::log::enabled;
  EXPECT_TRUE(enabled(Level::Debug, "tamri_desktop_lib"));
  EXPECT_TRUE(enabled(Level::Debug, "tamri_desktop_lib::sync_engine"));
  EXPECT_FALSE(enabled(Level::Trace, "tamri_desktop_lib"));
  for (const char* capped : {"tls", "http", "http_util", "http2", "windowing", "http::client"}) {
    EXPECT_FALSE(enabled(Level::Debug, capped)) << capped;
    EXPECT_TRUE(enabled(Level::Info, capped)) << capped;
  }
  EXPECT_TRUE(enabled(Level::Debug, "httpx"));
}

TEST(LogFile, RecordsReachTheFileAndItStaysWithinItsLimit) {
  const auto dir = temp_dir();
  tamri::log::init({.console = tamri::log::Settings::Console::None, .log_dir = dir});
  tamri::log::Capture capture;
  tamri::log::debug("tamri_desktop_lib", "ipc: {}", "greet");
  tamri::log::debug("http", "hidden {}", 1);
  tamri::log::write(Level::Trace, "tamri_desktop_lib", "never");
  const auto text = read_file(dir / "Tamri.log");
  EXPECT_NE(text.find("][DEBUG][tamri_desktop_lib] ipc: greet\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.find("never"), std::string::npos);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.contains("ipc: greet"));

  const std::string filler(200, 'x');
  for (int i = 0; i < 400; ++i) tamri::log::info("tamri_desktop_lib", "{} {}", i, filler);
  EXPECT_LE(fs::file_size(dir / "Tamri.log"), tamri::log::LOG_FILE_LIMIT);
  EXPECT_NE(read_file(dir / "Tamri.log").find("399 xxx"), std::string::npos);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
  tamri::log::init({.console = tamri::log::Settings::Console::None});
  fs::remove_all(dir);
}

TEST(LogConsole, ShowsFromItsOwnLevelWhileTheFileKeepsDebug) {
  const auto dir = temp_dir();
  const fs::path console_file = dir / "console.txt";
  // The console is standard error here, sent to a file for the duration of the test.
  std::fflush(stderr);
  const int saved = ::dup(2);
  FILE* redirected = std::freopen(console_file.c_str(), "w", stderr);
  ASSERT_NE(redirected, nullptr);
  tamri::log::init(
      {.console = tamri::log::Settings::Console::Stderr, .console_level = Level::Info, .log_dir = dir / "logs"});
  tamri::log::debug("tamri_desktop_lib", "ipc: {}", "list_sync_queue");
  tamri::log::info("tamri_desktop_lib::updater", "updater: {}", "up to date");
  tamri::log::warn("tamri::ipc", "ipc: {}", "refused");
  tamri::log::init({.console = tamri::log::Settings::Console::None});
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  const auto console = read_file(console_file);
  EXPECT_EQ(console.find("ipc: list_sync_queue"), std::string::npos) << console;
  EXPECT_NE(console.find("][INFO][tamri_desktop_lib::updater] updater: up to date\n"), std::string::npos) << console;
  EXPECT_NE(console.find("][WARN][tamri::ipc] ipc: refused\n"), std::string::npos) << console;
  const auto file = read_file(dir / "logs" / "Tamri.log");
  EXPECT_NE(file.find("][DEBUG][tamri_desktop_lib] ipc: list_sync_queue\n"), std::string::npos) << file;
  EXPECT_NE(file.find("updater: up to date"), std::string::npos);
  fs::remove_all(dir);
}

TEST(LogConsole, LevelFromTheEnvironment) {
  using tamri::log::console_level_from;
  const std::pair<const char*, Level> cases[] = {
      {nullptr, Level::Info},  {"", Level::Info},        {"debug", Level::Debug}, {"DEBUG", Level::Debug},
      {"trace", Level::Debug}, {"info", Level::Info},    {"warn", Level::Warn},   {"Warning", Level::Warn},
      {"error", Level::Error}, {"verbose", Level::Info}, {"1", Level::Info},
  };
  for (const auto& [value, level] : cases) EXPECT_EQ(console_level_from(value), level) << (value ? value : "(unset)");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(tamri::valid_utf8(""));
  EXPECT_TRUE(tamri::valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82"}) {
    EXPECT_FALSE(tamri::valid_utf8(bad)) << bad;
  }
}

// The log folder and its file are opened without following a link planted in their place: nothing is
// written through it, and the refusal is said on standard error; a plain file goes on where it was.
TEST(LogFile, LinksInPlaceOfTheFolderOrTheFileAreRefused) {
  const auto dir = temp_dir();
  const fs::path outside = dir / "outside", logs = dir / "data" / "logs";
  fs::create_directories(outside);
  std::ofstream(outside / "Tamri.log") << "someone else's";
  fs::create_directories(dir / "data");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"the folder", [&] { fs::create_directory_symlink(outside, logs); }},
      {"the file",
       [&] {
         fs::create_directories(logs);
         fs::create_symlink(outside / "Tamri.log", logs / "Tamri.log");
       }},
  };
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(logs);
    plant();
    ::testing::internal::CaptureStderr();
    tamri::log::init({.console = tamri::log::Settings::Console::None, .log_dir = logs});
    const std::string said = ::testing::internal::GetCapturedStderr();
    tamri::log::info("tamri_desktop_lib", "a record");
    const fs::path refused = std::string(name) == std::string("the folder") ? logs : logs / "Tamri.log";
    EXPECT_EQ(said, "log: cannot open log file: " + refused.string() + ": it is a symbolic link\n");
    EXPECT_EQ(read_file(outside / "Tamri.log"), "someone else's");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
  // A log file of an earlier run is added to.
  fs::remove_all(logs);
  fs::create_directories(logs);
  std::ofstream(logs / "Tamri.log") << "earlier\n";
  tamri::log::init({.console = tamri::log::Settings::Console::None, .log_dir = logs});
  tamri::log::info("tamri_desktop_lib", "later");
  EXPECT_TRUE(read_file(logs / "Tamri.log").starts_with("earlier\n["));
  tamri::log::init({.console = tamri::log::Settings::Console::None});
  fs::remove_all(dir);
}
