// The real program in a real (virtual) display: its window, the front end it serves from the
// executable, the front end's first call reaching the dispatcher, and its start-up failures.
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
  const bool called = wait_until([&] { return fs::exists(log_file) && slurp(log_file).find("ipc: update_status\n") != std::string::npos; },
                                 std::chrono::seconds(30));
  ASSERT_TRUE(called) << tamri.stdout_text() << tamri.stderr_text();
  EXPECT_EQ(tamri.stdout_text().find("[DEBUG]"), std::string::npos) << tamri.stdout_text();
  EXPECT_NE(tamri.stdout_text().find("[INFO][tamri_desktop_lib::updater] updater: startup check skipped"), std::string::npos)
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
  const std::string darkest =
      shell_output("convert '" + shot.string() + "' -crop 300x200+450+300 -colorspace Gray -format '%[fx:minima]' info:");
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

TEST_F(ShellTest, TamriEndsStartUpWhenTheDataFolderIsAFile) {
  fs::create_directories(dir_ / "data");
  std::ofstream(data_dir()) << "not a folder";
  Child tamri = start(TAMRI_BIN, {}, base_env(), dir_);
  const auto status = wait_exit(tamri, std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_NE(tamri.stderr_text().find("Failed to setup app: failed to create file cache directories"), std::string::npos)
      << tamri.stderr_text();
}
