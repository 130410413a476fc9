# A bare WebKitGTK window (the engine of the desktop program's window) for the browser benchmarks: it loads
# one address in a 1100x720 view with a script of the benchmark's run before the page's own, and prints
# what that script posts to the "bench" message handler (one line of JSON) before it closes.
#   /usr/bin/python3 webkit_page.py URL SCRIPT_FILE   (Debian's Python: it has the introspection bindings)
# Needs a display (xvfb-run) and GObject introspection for WebKit2 4.1 and GTK 3.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main():
    url, script_file = sys.argv[1], sys.argv[2]
    with open(script_file, encoding="utf-8") as f:
        source = f.read()
    manager = WebKit2.UserContentManager()
    manager.add_script(
        WebKit2.UserScript.new(
            source,
            WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START,
            None,
            None,
        )
    )
    result = {"text": None}

    def posted(_manager, message):
        result["text"] = message.get_js_value().to_string()
        Gtk.main_quit()

    manager.connect("script-message-received::bench", posted)
    manager.register_script_message_handler("bench")
    context = WebKit2.WebContext.new_ephemeral()
    view = WebKit2.WebView(web_context=context, user_content_manager=manager)
    view.get_settings().set_enable_developer_extras(True)
    view.connect("web-process-terminated", lambda *_: Gtk.main_quit())
    window = Gtk.Window()
    window.set_default_size(1100, 720)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.load_uri(url)
    # A run that never posts ends the window rather than hanging the benchmark.
    GLib.timeout_add_seconds(300, Gtk.main_quit)
    Gtk.main()
    if result["text"] is None:
        print("the page posted no result", file=sys.stderr)
        return 1
    print(result["text"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
