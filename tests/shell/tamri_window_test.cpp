// The real program in a real (virtual) display: its window, the front end it serves from the
// executable, the front end's first call reaching the dispatcher, and its start-up failures.
#include <fstream>
#include <functional>
#include <sstream>

#include "shell_fixture.hpp"

using namespace tamri::test;

namespace {

std::string pixel(const fs::path& png, int x, int y) {
  std::ostringstream cmd;
  cmd << "convert '" << png.string() << "' -format '%[pixel:p{" << x << "," << y << "}]' info: 2>/dev/null";
  return shell_output(cmd.str());
}

}  // namespace

TEST_F(ShellTest, TamriOpensItsWindowWithTheFrontEndFromTheExecutable) {
  Child tamri = start(TAMRI_BIN, {}, base_env(), dir_);
  // The front end's first call (the update status) reaches the dispatcher and is logged (at Debug: in the
  // log file, not on the terminal, which shows Info and above unless TAMRI_LOG asks for more).
  const fs::path log_file = data_dir() / "logs" / "Tamri.log";
  const bool called = wait_until(
      [&] { return fs::exists(log_file) && slurp(log_file).find("ipc: update_status\n") != std::string::npos; },
      std::chrono::seconds(30));
  ASSERT_TRUE(called) << tamri.stdout_text() << tamri.stderr_text();
  EXPECT_EQ(tamri.stdout_text().find("[DEBUG]"), std::string::npos) << tamri.stdout_text();
  EXPECT_NE(tamri.stdout_text().find("[INFO][tamri_desktop_lib::updater] updater: startup check skipped"),
            std::string::npos)
      << tamri.stdout_text();

  const std::string windows = shell_output("xwininfo -root -tree");
  EXPECT_NE(windows.find("\"Tamri\": (\"tamri\" \"Tamri\")  1200x800"), std::string::npos) << windows;

  // Wait until the page has replaced the loading skeleton (white) with the shell (#f9f8f6).
  const fs::path shot = fs::path(SHELL_OUT_DIR) / "tamri-window.png";
  const bool painted = wait_until(
      [&] {
        shell_output("import -window root '" + shot.string() + "' 2>/dev/null");
        return pixel(shot, 300, 400) == "srgb(249,248,246)";
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(painted) << "screenshot: " << shot << " page pixel " << pixel(shot, 300, 400);
  // The title bar's bottom border, and dark text and logo in the middle of the page.
  EXPECT_NE(pixel(shot, 600, 33), "srgb(249,248,246)");
  const std::string darkest = shell_output("convert '" + shot.string() +
                                           "' -crop 300x200+450+300 -colorspace Gray -format '%[fx:minima]' info:");
  EXPECT_LT(std::stod(darkest.empty() ? "1" : darkest), 0.3) << darkest;

  stop(tamri);
  EXPECT_TRUE(fs::exists(data_dir() / "tamri.db"));
  EXPECT_NE(slurp(data_dir() / "logs" / "Tamri.log").find("ipc: update_status"), std::string::npos);
}

TEST_F(ShellTest, TamriWithoutADisplayExitsWith101) {
  auto env = base_env();
  env["DISPLAY"] = UNSET;
  env["WAYLAND_DISPLAY"] = UNSET;
  Child tamri = start(TAMRI_BIN, {}, env, dir_);
  const auto status = wait_exit(tamri, std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_TRUE(tamri.stderr_text().starts_with("error while running Tamri desktop app: ")) << tamri.stderr_text();
  EXPECT_FALSE(fs::exists(data_dir()));
}

// A start-up that fails shows the user why, and where the data folder is, in a dialog (read here as a
// screen reader reads it), and ends when the dialog is closed; the message also goes to standard error.
// Nothing in the data folder is deleted or rebuilt: a damaged database stays byte for byte as it was.
TEST_F(ShellTest, TamriShowsWhyStartUpEndedAndTouchesNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  const fs::path db = data_dir() / "tamri.db";
  const Case cases[] = {
      {"the data folder is a file",
       [&] {
         fs::create_directories(dir_ / "data");
         std::ofstream(data_dir()) << "not a folder";
       },
       "failed to create file cache directories"},
      {"a page in the middle of the database is damaged",
       [&] {
         // A database of the program's own, with enough rows for many pages, checkpointed into the file.
         std::string lines;
         for (int i = 0; i < 60; ++i) {
           lines += R"({"cmd":"cache_file_data","args":{"file_id":"f)" + std::to_string(i) +
                    R"(","data_base64":"","filename":"a.txt","content_type":")" + std::string(3000, 'x') +
                    R"(","server_url":"https://s"}})"
                    "\n";
         }
         auto made = run_process(TAMRI_INVOKE_BIN, lines, base_env());
         ASSERT_EQ(made.exit_code, 0) << made.err;
         shell_output("sqlite3 '" + db.string() + "' 'PRAGMA wal_checkpoint(TRUNCATE);'");
         const auto size = fs::file_size(db);
         ASSERT_GT(size, 40u * 4096);
         std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
         f << std::string(4096, '\x5a');
       },
       "failed to initialize local SQLite database: the database file is damaged: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    c.prepare();
    const std::string db_before = fs::is_regular_file(db) ? slurp(db) : "";
    Child tamri = start(TAMRI_BIN, {}, base_env(), dir_);
    // The dialog, as assistive technology reads it.
    std::string seen;
    const bool shown = wait_until(
        [&] {
          seen = shell_output(std::string("/usr/bin/python3 ") + ATSPI_SCRIPT + " nodes");
          return seen.find(c.message) != std::string::npos;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(shown) << seen << tamri.stderr_text();
    EXPECT_NE(seen.find("Tamri could not start"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Data folder: " + data_dir().string()), std::string::npos) << seen;
    // Still running until the user closes it.
    EXPECT_FALSE(wait_exit_within(tamri, std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(shell_output(std::string("/usr/bin/python3 ") + ATSPI_SCRIPT + " action 'push button' Close"), "true\n");
    const auto status = wait_exit(tamri, std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101);
    EXPECT_NE(tamri.stderr_text().find("Failed to setup app: " + c.message), std::string::npos) << tamri.stderr_text();
    if (!db_before.empty()) {
      EXPECT_TRUE(slurp(db) == db_before) << "the database file changed";
    }
  }
}
