#!/usr/bin/python3
"""Asks a running program over AT-SPI what a screen reader would ask, and prints the answers as
JSON. Run on the program's own session bus (DBUS_SESSION_BUS_ADDRESS) and display.

  atspi_probe.py controls PID     every object of the program's windows: role, name,
                                  description, text, states (a table's rows are counted, not
                                  walked)
  atspi_probe.py focused PID      the objects that say they have the focus
  atspi_probe.py places PID       where each object of the program's windows says it is: on the
                                  screen, in its window and in its parent, and whether it holds
                                  points just inside and just outside its window corners
  atspi_probe.py listen SECONDS   handle events as a screen reader does, until SECONDS have passed
"""
import json
import sys
import time

import pyatspi

WALK_LIMIT = 200
PARENT_COORDS = 2  # AT-SPI's, which pyatspi does not name


def application(pid, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        if time.monotonic() > deadline:
            raise SystemExit("no application with pid %d on the accessibility bus" % pid)
        time.sleep(0.1)


def text_of(obj):
    try:
        text = obj.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def describe(obj, path):
    states = obj.getState()
    entry = {
        "path": path,
        "role": obj.getRoleName(),
        "name": obj.name,
        "description": obj.description,
        "text": text_of(obj),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "children": obj.childCount,
    }
    try:
        table = obj.queryTable()
        entry["rows"] = table.nRows
        entry["columns"] = table.nColumns
    except NotImplementedError:
        pass
    try:
        image = obj.queryImage()
        entry["image"] = image.imageDescription
    except NotImplementedError:
        pass
    return entry


def walk(obj, path, out):
    entry = describe(obj, path)
    out.append(entry)
    # A table's rows are the names: only a few are walked, as a screen reader shows them.
    limit = WALK_LIMIT if "rows" not in entry else 20
    for index in range(min(obj.childCount, limit)):
        child = obj.getChildAtIndex(index)
        if child is not None:
            walk(child, path + "/" + (child.name or child.getRoleName()), out)


def controls(pid):
    out = []
    app = application(pid)
    for window in app:
        if window is not None:
            walk(window, window.name or window.getRoleName(), out)
    return out


def focused(pid):
    return [entry for entry in controls(pid) if entry["focused"]]


def screen_rect(obj):
    try:
        return list(obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    except (NotImplementedError, AttributeError):
        return None


def place(obj, path, window, out):
    try:
        component = obj.queryComponent()
    except NotImplementedError:
        component = None
    if component is not None:
        in_window = list(component.getExtents(pyatspi.WINDOW_COORDS))
        x, y, width, height = in_window
        out.append({
            "path": path,
            "role": obj.getRoleName(),
            "screen": list(component.getExtents(pyatspi.DESKTOP_COORDS)),
            "window": in_window,
            "parent": list(component.getExtents(PARENT_COORDS)),
            "position": list(component.getPosition(pyatspi.WINDOW_COORDS)),
            "size": list(component.getSize()),
            "window_origin": screen_rect(window)[:2],
            "parent_origin": (screen_rect(obj.parent) or [0, 0])[:2],
            # As the window's answer reads it: its first and last points, and the next ones.
            "holds": [component.contains(px, py, pyatspi.WINDOW_COORDS)
                      for px, py in [(x, y), (x + width - 1, y + height - 1),
                                     (x + width, y + height - 1), (x + width - 1, y + height)]],
        })
    limit = WALK_LIMIT if obj.getRole() != pyatspi.ROLE_TABLE else 20
    for index in range(min(obj.childCount, limit)):
        child = obj.getChildAtIndex(index)
        if child is not None:
            place(child, path + "/" + (child.name or child.getRoleName()), window, out)


def places(pid):
    out = []
    for window in application(pid):
        if window is not None:
            place(window, window.name or window.getRoleName(), window, out)
    return out


# What a screen reader asks when it hears of an event: the object, its role, name and states,
# where it sits among its siblings and how many there are. For a list it counts the items by
# their roles, as Orca does; for a table it asks the row count.
def answer(event):
    source = event.source
    if source is None:
        return
    source.getRole()
    source.name
    source.getState()
    parent = source.parent
    if parent is None:
        return
    role = parent.getRole()
    parent.name
    if role in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
        sum(1 for child in parent if child is not None and child.getRole() == pyatspi.ROLE_LIST_ITEM)
    elif role == pyatspi.ROLE_TABLE:
        parent.queryTable().nRows
    source.getIndexInParent()


def listen(seconds):
    events = ["focus:", "object:state-changed:focused", "object:state-changed:selected",
              "object:selection-changed", "object:active-descendant-changed",
              "object:children-changed", "object:property-change:accessible-name",
              "object:text-changed", "object:text-caret-moved", "window:activate"]

    def handle(event):
        try:
            answer(event)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(handle, *events)
    print("listening", flush=True)
    from gi.repository import GLib
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()


def main():
    command = sys.argv[1]
    if command == "controls":
        print(json.dumps(controls(int(sys.argv[2]))))
    elif command == "focused":
        print(json.dumps(focused(int(sys.argv[2]))))
    elif command == "places":
        print(json.dumps(places(int(sys.argv[2]))))
    elif command == "listen":
        listen(float(sys.argv[2]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
