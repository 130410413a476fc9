#!/usr/bin/python3
# A drag source for the window tests, as a file manager offers files: a small window at X,Y whose label
# is dragged as the given files (a text/uri-list). Prints "ready" once it is on the screen; ends after
# its drag ends, or after a minute.
#
#   dragsource.py X Y FILE...
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

window = Gtk.Window(title="drag-source")
window.set_decorated(False)
window.set_default_size(60, 40)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
box.connect("drag-end", lambda *_: GLib.timeout_add(300, Gtk.main_quit))


def on_mapped(*_):
    print("ready", flush=True)
    return False


window.connect("map-event", on_mapped)
GLib.timeout_add_seconds(60, Gtk.main_quit)
window.show_all()
Gtk.main()
