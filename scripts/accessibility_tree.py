#!/usr/bin/python3
"""Prints the accessibility tree a screen reader reads from a running Quiltwick
window (through AT-SPI) and checks it: every control the user can reach has a
name, the queue's rows read as their text, and the main commands are there by
name. Exit status 0 when all holds, 1 when not, 2 when no window appeared."""
import sys
import time

import pyatspi

CONTROLS = {"push button", "toggle button", "check box", "radio button", "slider", "spin button", "text",
            "combo box", "list", "page tab", "table", "tree", "entry", "password text"}
EXPECTED = ["Main Menu", "Save Project", "Save Project As", "Add Video", "Add Image", "Remove Selected", "About",
            "Move Up", "Add Fade In", "Add Cross-Fade", "Queue", "Soundtrack start", "Soundtrack fade-in",
            "Text overlay", "Stitch Media", "Save Video", "Play", "Stop", "Position", "Volume"]


def find_window(timeout):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and (app.name or "").lower().startswith("quiltwick"):
                for i in range(app.childCount):
                    frame = app.getChildAtIndex(i)
                    if frame is not None and frame.getRoleName() == "frame":
                        return frame
        time.sleep(0.5)
    return None


def walk(node, depth, out):
    try:
        states = node.getState()
        out.append((depth, node.getRoleName(), node.name or "", states.contains(pyatspi.STATE_SHOWING),
                    states.contains(pyatspi.STATE_FOCUSABLE)))
        count = node.childCount
    except Exception:  # a node that went away meanwhile
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    window = find_window(float(sys.argv[1]) if len(sys.argv) > 1 else 30)
    if window is None:
        print("No Quiltwick window on the accessibility bus.")
        return 2
    nodes = []
    walk(window, 0, nodes)
    problems = []
    names = set()
    rows = []
    queue_depth = None  # inside the list named "Queue" while set
    for depth, role, name, showing, focusable in nodes:
        if queue_depth is not None and depth <= queue_depth:
            queue_depth = None
        if role == "list" and name == "Queue":
            queue_depth = depth
        flag = ""
        if showing and focusable and role in CONTROLS and not name.strip():
            flag = "   <- no name"
            problems.append(f"a {role} without a name")
        if role == "list item" and showing and queue_depth is not None:
            rows.append(name)
        if showing:
            names.add(name)
        print("  " * depth + f"[{role}] {name!r}{flag}")
    for name in EXPECTED:
        if name not in names:
            problems.append(f"no control named {name!r}")
    if not rows or any(not row.strip() for row in rows):
        problems.append(f"queue rows without their text: {rows!r}")
    print(f"\n{len(nodes)} nodes, {len(rows)} queue rows read.")
    for problem in problems:
        print("Problem:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
