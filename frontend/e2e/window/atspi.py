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
import json
import sys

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
        for n in reversed([n for n in nodes() if "focused" in n["states"] and "editable" in n["states"]]):
            try:
                ok = bool(n["node"].queryEditableText().setTextContents(argv[2]))
            except Exception:
                ok = False
            if ok:
                break
        print(json.dumps(ok))
    else:
        print(json.dumps({"error": f"unknown command {command}"}))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
