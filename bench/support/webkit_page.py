# A bare WebKitGTK window (the engine of the desktop program's window) for the browser benchmarks: it loads
# one address in a 1100x720 view with a script of the benchmark's run before the page's own, and prints
# what that script posts to the "bench" message handler (one line of JSON) before it closes. The script
# may post names to the "mark" handler: the result gets, for each, the processor time (ms) the window's
# processes (this one, the page's and the network's) had used by then, a figure that the machine's other
# load does not stretch.
#   /usr/bin/python3 webkit_page.py URL SCRIPT_FILE   (Debian's Python: it has the introspection bindings)
# Needs a display (xvfb-run) and GObject introspection for WebKit2 4.1 and GTK 3.
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def processor_ms():
    """The processor time of this process and its children (the engine's processes), in ms."""
    ticks = os.sysconf("SC_CLK_TCK")
    own = os.times()
    total = (own.user + own.system) * 1000
    me = str(os.getpid())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, ppid, ..., utime and stime are the 12th and 13th.
        if fields[1] == me:
            total += (int(fields[11]) + int(fields[12])) * 1000 / ticks
    return total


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
    marks = {}

    def posted(_manager, message):
        result["text"] = message.get_js_value().to_string()
        Gtk.main_quit()

    def marked(_manager, message):
        marks[message.get_js_value().to_string()] = processor_ms()

    manager.connect("script-message-received::bench", posted)
    manager.register_script_message_handler("bench")
    manager.connect("script-message-received::mark", marked)
    manager.register_script_message_handler("mark")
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
    print(json.dumps({"page": json.loads(result["text"]), "processor_ms": marks}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
