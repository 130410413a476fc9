#!/usr/bin/python3
# Reads and drives the real window through the desktop's accessibility bus, as assistive technology
# does: what it reports is what the page shows to the user. One command per call; the answer is one
# JSON value on standard output.
#
#   atspi.py nodes                 every named or texted node of the program's window: [{role, name, text, x, y, w, h, states}]
#   atspi.py action ROLE NAME      performs the first action (click, press, jump) of the first node whose role is ROLE
#                                  and whose name is NAME; answers true, or false when there is no such node
#   atspi.py focus ROLE NAME       gives that node the keyboard focus; answers true or false
#   atspi.py settext TEXT          replaces the text of the editable node that has the keyboard focus (as a
#                                  paste would); answers true, or false when no focused node takes text
#   atspi.py reader SECONDS        reads like a screen reader for that long: listens to the window's events, reads the
#                                  text around the caret on every caret move, and keeps making every text call (each
#                                  boundary at every offset, at, before and after) on every texted node of the entry
#                                  named "Page content"; answers {calls, events, sweeps}
#   atspi.py catch TEXT SECONDS    listens for TEXT to appear (a message shown for a few seconds): prints "ready" once
#                                  it listens, then "found", or "missing" after SECONDS
#   atspi.py watch TEXT            a client that stays: prints "ready" once the window shows TEXT, then for every line
#                                  read on standard input looks (for up to 30 s, in the same process, with the same
#                                  connection and cache) for TEXT again and prints "found" or "missing"
import json
import sys
import time

import pyatspi

APP = "tamri"


def app_root():
    desktop = pyatspi.Registry.getDesktop(0)
    # A program that has just ended can stay listed for a moment beside the one started after it: only a
    # program that still answers counts.
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP and app.childCount >= 0:
                return app
        except Exception:
            continue
    return None


def walk(node, out):
    try:
        role = node.getRoleName()
        name = node.name or ""
    except Exception:
        return
    text = ""
    try:
        text = node.queryText().getText(0, -1)
    except Exception:
        pass
    states = []
    try:
        state_set = node.getState()
        for state, label in ((pyatspi.STATE_SHOWING, "showing"), (pyatspi.STATE_FOCUSED, "focused"),
                             (pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                             (pyatspi.STATE_EXPANDED, "expanded"), (pyatspi.STATE_EDITABLE, "editable"),
                             (pyatspi.STATE_ENABLED, "enabled")):
            if state_set.contains(state):
                states.append(label)
    except Exception:
        pass
    box = (0, 0, 0, 0)
    try:
        ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = (ext.x, ext.y, ext.width, ext.height)
    except Exception:
        pass
    out.append({"role": role, "name": name, "text": text.replace("\ufffc", "").strip(), "x": box[0], "y": box[1],
                "w": box[2], "h": box[3], "states": states, "node": node})
    # A part of the window can go while it is being read (a page that reloads, a program that restarts):
    # what is gone is left out, and the caller reads again.
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, out)


def nodes():
    root = app_root()
    out = []
    if root is not None:
        walk(root, out)
    return out


def find(role, name):
    for n in nodes():
        if n["role"] == role and n["name"] == name:
            return n["node"]
    return None


BOUNDARIES = (pyatspi.TEXT_BOUNDARY_CHAR, pyatspi.TEXT_BOUNDARY_WORD_START, pyatspi.TEXT_BOUNDARY_WORD_END,
              pyatspi.TEXT_BOUNDARY_SENTENCE_START, pyatspi.TEXT_BOUNDARY_SENTENCE_END,
              pyatspi.TEXT_BOUNDARY_LINE_START, pyatspi.TEXT_BOUNDARY_LINE_END)


def text_calls(text, offset):
    """Every boundary at `offset`: the text at, before and after it. Refusals (no text there) are answers too."""
    made = 0
    for boundary in BOUNDARIES:
        for call in (text.getTextAtOffset, text.getTextBeforeOffset, text.getTextAfterOffset):
            try:
                call(offset, boundary)
            except Exception:
                pass
            made += 1
    return made


def texted_nodes(node, out, depth=0):
    if depth > 60:
        return
    try:
        out.append(node.queryText())
    except Exception:
        pass
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            texted_nodes(child, out, depth + 1)


def reader(seconds):
    from gi.repository import GLib
    stats = {"calls": 0, "events": 0, "sweeps": 0}

    def on_event(event):
        stats["events"] += 1
        if not event.type.startswith("object:text-caret-moved"):
            return
        try:
            text = event.source.queryText()
            stats["calls"] += text_calls(text, text.caretOffset)
            stats["calls"] += text_calls(text, text.characterCount)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:text-caret-moved", "focus:",
                                           "object:children-changed", "object:state-changed")
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        entry = find("entry", "Page content")
        if entry is None:
            time.sleep(0.2)
            continue
        texts = []
        texted_nodes(entry, texts)
        for text in texts:
            try:
                count = text.characterCount
            except Exception:
                continue
            for offset in range(count + 1):
                stats["calls"] += text_calls(text, offset)
                while context.pending():
                    context.iteration(False)
                if time.time() >= end:
                    break
            if time.time() >= end:
                break
        stats["sweeps"] += 1
    return stats


def watch(wanted):
    from gi.repository import GLib
    context = GLib.MainContext.default()
    pyatspi.Registry.registerEventListener(lambda event: None, "object:children-changed", "focus:",
                                           "object:text-changed", "object:state-changed")

    def shows():
        while context.pending():
            context.iteration(False)
        return any(wanted in (n["name"] + " " + n["text"]) for n in nodes())

    while not shows():
        time.sleep(0.3)
    print("ready", flush=True)
    for _ in sys.stdin:
        end = time.time() + 30
        found = shows()
        while not found and time.time() < end:
            time.sleep(0.3)
            found = shows()
        print("found" if found else "missing", flush=True)


def holds(node, wanted, depth=0):
    """Whether the node or one of its descendants shows `wanted` in its name or text."""
    if node is None or depth > 12:
        return False
    try:
        if wanted in (node.name or ""):
            return True
    except Exception:
        return False
    try:
        if wanted in node.queryText().getText(0, -1):
            return True
    except Exception:
        pass
    try:
        count = node.childCount
    except Exception:
        return False
    for i in range(count):
        try:
            if holds(node.getChildAtIndex(i), wanted, depth + 1):
                return True
        except Exception:
            continue
    return False


def catch(wanted, seconds):
    """Listens for `wanted` to appear (a message shown for a few seconds): the nodes that events name
    are read as they come, and the whole window now and then in case an event was missed."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    seen = {"found": False}

    def on_event(event):
        if seen["found"]:
            return
        for node in (event.any_data if hasattr(event.any_data, "childCount") else None, event.source):
            if holds(node, wanted):
                seen["found"] = True
                return

    pyatspi.Registry.registerEventListener(on_event, "object:children-changed", "object:text-changed",
                                           "object:property-change:accessible-name")
    print("ready", flush=True)
    end = time.time() + seconds
    next_walk = time.time() + 2
    while not seen["found"] and time.time() < end:
        context.iteration(False) or time.sleep(0.02)
        if time.time() >= next_walk:
            seen["found"] = any(wanted in (n["name"] + " " + n["text"]) for n in nodes())
            next_walk = time.time() + 2
    print("found" if seen["found"] else "missing", flush=True)


def main(argv):
    command = argv[1] if len(argv) > 1 else "nodes"
    if command == "nodes":
        print(json.dumps([{k: v for k, v in n.items() if k != "node"} for n in nodes() if n["name"] or n["text"]]))
    elif command == "action":
        node = find(argv[2], argv[3])
        ok = False
        if node is not None:
            try:
                action = node.queryAction()
                if action.nActions > 0:
                    ok = bool(action.doAction(0))
            except Exception:
                ok = False
        print(json.dumps(ok))
    elif command == "focus":
        node = find(argv[2], argv[3])
        ok = False
        if node is not None:
            try:
                ok = bool(node.queryComponent().grabFocus())
            except Exception:
                ok = False
        print(json.dumps(ok))
    elif command == "settext":
        # The page keeps its own focused field while a dialog of the window has the focus: the dialog's
        # field comes later in the tree, so the last focused one that takes text wins.
        ok = False
        found = nodes()
        for n in reversed([n for n in found if "focused" in n["states"] and "editable" in n["states"]]):
            try:
                ok = bool(n["node"].queryEditableText().setTextContents(argv[2]))
            except Exception:
                ok = False
            if ok:
                break
        # A file dialog whose field's focus the tree has not caught up with yet: its first editable field
        # (the name) is the one that has the keyboard when the dialog opens.
        chooser = next((i for i, n in enumerate(found) if n["role"] == "file chooser"), None)
        if not ok and chooser is not None:
            for n in found[chooser:]:
                if "editable" in n["states"] and "showing" in n["states"] and n["role"] == "text":
                    try:
                        ok = bool(n["node"].queryEditableText().setTextContents(argv[2]))
                    except Exception:
                        ok = False
                    break
        print(json.dumps(ok))
    elif command == "watch":
        watch(argv[2])
    elif command == "catch":
        catch(argv[2], float(argv[3]))
    elif command == "reader":
        print(json.dumps(reader(float(argv[2]))))
    else:
        print(json.dumps({"error": f"unknown command {command}"}))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
