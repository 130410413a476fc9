// The frameless window under a window manager (openbox, started in the test's display): its edges and
// corners show their resize cursors, dragging them resizes it down to its minimum size, presses just
// inside the edges reach the page, and a maximized window leaves its edges to the page.
#include <sstream>

#include "shell_fixture.hpp"

using namespace tamri::test;

namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

int field(const std::string& text, const std::string& label) {
  const auto pos = text.find(label);
  return pos == std::string::npos ? -1 : std::atoi(text.c_str() + pos + label.size());
}

// The app window's position on the screen and size, as the X server has them.
Geometry window_geometry() {
  const std::string info = shell_output("xwininfo -name Tamri 2>/dev/null");
  return {field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
          field(info, "Height:")};
}

// Whether a window manager has announced itself on the display.
bool managing() {
  return shell_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id #") != std::string::npos;
}

// Whether the child has ended (it is then reaped).
bool ended(Child& child) {
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
  child.pid = -1;
  return true;
}

void xdotool(const std::string& args) { shell_output("xdotool " + args + " 2>&1"); }

std::string move_to(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }

// Presses the primary button at `from`, moves the pointer to `to` and releases it there. The window
// manager takes the pointer only once the app has handed it the drag, so the pointer keeps moving
// about the target until the window's size has changed; it is released once the size is `expected`
// (or after a generous deadline). Answers the size after the release.
Geometry drag(int from_x, int from_y, int to_x, int to_y, const Geometry& expected) {
  const Geometry before = window_geometry();
  xdotool(move_to(from_x, from_y) + " mousedown 1");
  int nudge = 0;
  wait_until(
      [&] {
        xdotool(move_to(to_x - (++nudge % 2), to_y));
        return window_geometry() != before;
      },
      std::chrono::seconds(20));
  xdotool(move_to(to_x, to_y));
  wait_until([&] { return window_geometry() == expected; }, std::chrono::seconds(10));
  xdotool("mouseup 1");
  Geometry after = before;
  wait_until(
      [&] {
        after = window_geometry();
        return after == expected;
      },
      std::chrono::seconds(5));
  return after;
}

}  // namespace

class WindowResizeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(dir_ / "wm");
    // On a busy machine the window manager may be slow to take the display, or end before it has: it
    // gets a generous deadline and, when it has ended, one more start.
    for (int attempt = 0; attempt < 2 && wm_.pid <= 0 && !managing(); ++attempt) {
      wm_ = start(OPENBOX_BIN, {"--sm-disable"}, base_env(), dir_ / "wm");
      wait_until([&] { return managing() || ended(wm_); }, std::chrono::seconds(60));
    }
    ASSERT_TRUE(managing()) << "openbox did not start: " << wm_.stderr_text();
  }
  void TearDown() override {
    if (probe_.pid > 0) stop(probe_);
    if (wm_.pid > 0) stop(wm_);
    ShellTest::TearDown();
  }

  // Starts the app with a page that reports every press and release it gets ("down BUTTON X Y", "up
  // BUTTON X Y", in the page's coordinates) and its new size once it has painted it ("size W H"),
  // maximizes the window on the key "m" and ends on "q".
  void start_app() {
    std::ofstream(dir_ / "page.js") << R"JS(
      const I = window.__TAMRI_INTERNALS__;
      const say = (line) => I.invoke("probe_print", { line });
      addEventListener("mousedown", (e) => say(`down ${e.button} ${e.clientX} ${e.clientY}`), true);
      addEventListener("mouseup", (e) => say(`up ${e.button} ${e.clientX} ${e.clientY}`), true);
      const painted = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
      addEventListener("resize", () => painted(() => say(`size ${innerWidth} ${innerHeight}`)));
      const quit = new Promise((resolve) => addEventListener("keydown", (e) => {
        if (e.key === "m") I.invoke("plugin:window|toggle_maximize");
        if (e.key === "q") resolve();
      }, true));
      await say("ready");
      await quit;
      return [innerWidth, innerHeight];
    )JS";
    auto env = base_env();
    env["PROBE_GIVE_UP_S"] = "170";
    probe_ = start(PROBE_BIN, {(dir_ / "page.js").string()}, env, dir_);
    ASSERT_TRUE(wait_until([&] { return page_said("ready"); }, std::chrono::seconds(60)))
        << probe_.stdout_text() << probe_.stderr_text();
  }

  // What the page reported so far, for failure messages.
  std::string page_lines() const {
    std::string lines;
    std::istringstream in(probe_.stdout_text());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("PAGE ")) lines += line + "\n";
    }
    return lines;
  }
  bool page_said(const std::string& line) const {
    return ("\n" + probe_.stdout_text()).find("\nPAGE " + line + "\n") != std::string::npos;
  }
  // Clicks at the point of the window and waits for the page to report the press there.
  bool page_gets_click(const Geometry& window, int x, int y, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    xdotool(move_to(window.x + x, window.y + y) + " click 1");
    const std::string press = "down 0 " + std::to_string(x) + " " + std::to_string(y);
    return wait_until([&] { return page_said(press); }, deadline);
  }
  // A freshly mapped window is not yet focused; on a busy display the window manager can take the press
  // that focuses it. Clicks in the middle of the page, again until the page reports one.
  void focus_page(const Geometry& window) {
    ASSERT_TRUE(wait_until(
        [&] { return page_gets_click(window, window.width / 2, window.height / 2, std::chrono::seconds(3)); },
        std::chrono::seconds(60)))
        << page_lines();
  }
  bool page_has_size(const Geometry& window) {
    const std::string size = "size " + std::to_string(window.width) + " " + std::to_string(window.height);
    return wait_until([&] { return page_said(size); }, std::chrono::seconds(20));
  }
  std::size_t presses_seen() const {
    std::size_t count = 0;
    const std::string out = "\n" + probe_.stdout_text();
    for (auto pos = out.find("\nPAGE down "); pos != std::string::npos; pos = out.find("\nPAGE down ", pos + 1)) {
      ++count;
    }
    return count;
  }
  void screenshot(const std::string& name) {
    shell_output("import -window root '" + (fs::path(SHELL_OUT_DIR) / name).string() + "' 2>/dev/null");
  }

  Child wm_;
  Child probe_;
};

TEST_F(WindowResizeTest, EdgesAndCornersShowTheirResizeCursor) {
  start_app();
  const Geometry window = window_geometry();
  const int right = window.width - 1;
  const int bottom = window.height - 1;
  struct Case {
    int x, y;
    std::string cursor;  // empty: any cursor but a resize cursor
  };
  for (const auto& [x, y, cursor] : std::vector<Case>{{right, 400, "e-resize"},
                                                      {right - 8, 400, ""},
                                                      {600, 0, "n-resize"},
                                                      {600, 8, ""},
                                                      {0, 400, "w-resize"},
                                                      {600, bottom, "s-resize"},
                                                      {0, 0, "nw-resize"},
                                                      {right - 10, 2, "ne-resize"},
                                                      {2, bottom - 10, "sw-resize"},
                                                      {right, bottom, "se-resize"}}) {
    xdotool(move_to(window.x + x, window.y + y));
    std::string shown;
    const bool matched = wait_until(
        [&] {
          shown = shell_output(CURSOR_NAME_BIN);
          if (!shown.empty() && shown.back() == '\n') shown.pop_back();
          return cursor.empty() ? !shown.ends_with("-resize") : shown == cursor;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(matched) << x << "," << y << " shows " << shown << ", expected "
                         << (cursor.empty() ? "no resize cursor" : cursor);
  }
}

TEST_F(WindowResizeTest, EdgesResizeDownToTheMinimumSizeAndPressesInsideReachThePage) {
  start_app();
  const Geometry start = window_geometry();
  ASSERT_EQ(start.width, 1200) << start;
  ASSERT_EQ(start.height, 800) << start;

  focus_page(start);
  // Presses a few pixels inside each edge (the top one inside the title bar's drag region) reach the page.
  const int inside = 8;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {start.width - 1 - inside, 400}, {600, start.height - 1 - inside}, {inside, 400}, {300, inside}}) {
    EXPECT_TRUE(page_gets_click(start, x, y)) << x << "," << y << "\n" << page_lines();
  }
  const std::size_t presses = presses_seen();

  // The right edge: the width follows the pointer, the height stays.
  const int right = start.x + start.width - 2;
  Geometry expected{start.x, start.y, start.width - 150, start.height};
  ASSERT_EQ(drag(right, start.y + 400, right - 150, start.y + 400, expected), expected);
  EXPECT_TRUE(page_has_size(expected)) << page_lines();

  // The bottom-right corner: both at once.
  Geometry now = window_geometry();
  expected = {now.x, now.y, now.width + 60, now.height + 90};
  ASSERT_EQ(
      drag(now.x + now.width - 2, now.y + now.height - 2, now.x + now.width + 58, now.y + now.height + 88, expected),
      expected);
  EXPECT_TRUE(page_has_size(expected)) << page_lines();

  // A drag that would make it 400 x 300 stops at the minimum size.
  now = window_geometry();
  expected = {now.x, now.y, 800, 600};
  ASSERT_EQ(drag(now.x + now.width - 2, now.y + now.height - 2, now.x + 398, now.y + 298, expected), expected);
  EXPECT_TRUE(page_has_size(expected)) << page_lines();
  screenshot("window-resize-minimum.png");

  // The drags' presses went to the window manager, none to the page.
  EXPECT_EQ(presses_seen(), presses) << page_lines();

  // Maximized, the window has no resize edges: a press on its very last column reaches the page.
  xdotool("key m");
  ASSERT_TRUE(wait_until([&] { return window_geometry().width > 1200; }, std::chrono::seconds(20)));
  const Geometry maximized = window_geometry();
  EXPECT_TRUE(page_has_size(maximized)) << page_lines();
  EXPECT_TRUE(page_gets_click(maximized, maximized.width - 1, 400)) << page_lines();
  screenshot("window-resize-maximized.png");

  // Restored, its edges resize it again.
  xdotool("key m");
  ASSERT_TRUE(wait_until([&] { return window_geometry().width == 800; }, std::chrono::seconds(20)));
  now = window_geometry();
  expected = {now.x, now.y, 900, 600};
  ASSERT_EQ(drag(now.x + 799, now.y + 300, now.x + 899, now.y + 300, expected), expected);

  xdotool("key q");
  const auto status = wait_exit(probe_, std::chrono::seconds(30));
  probe_.pid = -1;
  EXPECT_EQ(status, 0) << page_lines();
  auto results = parse_results(probe_.stdout_text());
  EXPECT_EQ(results[0], nlohmann::json::array({900, 600})) << page_lines();
}
