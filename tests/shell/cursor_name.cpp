// tamri_cursor_name: prints the name of the cursor the X server shows at the pointer now (empty when
// the cursor has none), so window tests can check what a user sees on hover.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display);
  if (cursor == nullptr) return 1;
  std::printf("%s\n", cursor->name != nullptr ? cursor->name : "");
  XFree(cursor);
  XCloseDisplay(display);
  return 0;
}
