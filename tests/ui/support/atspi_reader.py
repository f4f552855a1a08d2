#!/usr/bin/python3
# What a screen reader does to a window, for the window tests, on the accessibility bus of the
# session bus in DBUS_SESSION_BUS_ADDRESS:
#   atspi_reader.py --enable        turns the desktop's accessibility on (org.a11y.Status
#                                   IsEnabled), as a screen reader does before programs start
#   atspi_reader.py --read NAME     waits for the application NAME, reads its whole tree (names,
#                                   roles, states, extents, texts, actions), prints "lido N" with
#                                   the number of objects read, then stays connected, listening
#                                   to the window, focus and object events, until it is ended
import sys


def enable():
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def read_part(node, query):
    try:
        part = getattr(node, query)()
    except NotImplementedError:
        return
    if query == "queryComponent":
        part.getExtents(0)
    elif query == "queryText":
        part.getText(0, -1)
    elif query == "queryAction":
        [part.getName(i) for i in range(part.nActions)]
    else:
        part.currentValue


def read_tree(node):
    node.name, node.description, node.getRoleName(), node.getState().getStates()
    for query in ("queryComponent", "queryText", "queryAction", "queryValue"):
        read_part(node, query)
    count = 1
    for child in node:
        if child is not None:
            count += read_tree(child)
    return count


def read(name):
    import time

    import pyatspi

    deadline = time.monotonic() + 60
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        apps = [app for app in desktop if app is not None and app.name == name]
        if apps and apps[0].childCount > 0:
            break
        if time.monotonic() > deadline:
            print("sem aplicativo " + name, flush=True)
            return 1
        time.sleep(0.2)
    print("lido %d" % read_tree(apps[0]), flush=True)
    pyatspi.Registry.registerEventListener(lambda event: None, "window", "focus", "object")
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--enable"]:
        enable()
        sys.exit(0)
    if sys.argv[1:2] == ["--read"] and len(sys.argv) == 3:
        sys.exit(read(sys.argv[2]))
    print("uso: atspi_reader.py --enable | --read NOME", file=sys.stderr)
    sys.exit(2)
