#!/usr/bin/python3
# Finds the program's widgets through the accessibility bus (AT-SPI), for scripts that drive it with
# xdotool: where a control is on the screen, whether it is checked, and what a label says. Needs a
# session bus with the accessibility bus running (at-spi-bus-launcher) and the program started with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Uses the system Python's GObject bindings only.
#
#   widgets.py find ROLE REGEX [SECONDS]  -> "x y checked name" of the first shown match (centre, 0/1)
#   widgets.py watch ROLE REGEX FILE      -> finds the match, then appends every new name of it to FILE
#                                            (one a line, "seconds-since-epoch name") until killed
# ROLE is an AT-SPI role name ("push button", "check box", "label"); REGEX is searched in the name.
import re
import sys
import time

from gi.repository import Gio, GLib

CHECKED = 4


def connect():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                                GLib.VariantType('(s)'), 0, -1, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


BUS = connect()


def call(node, interface, method, arguments=None, reply=None):
    name, path = node
    return BUS.call_sync(name, path, interface, method, arguments, GLib.VariantType(reply) if reply else None, 0, 5000,
                         None).unpack()


def name_of(node):
    return call(node, 'org.freedesktop.DBus.Properties', 'Get',
                GLib.Variant('(ss)', ('org.a11y.atspi.Accessible', 'Name')), '(v)')[0]


def extents(node):
    try:
        return call(node, 'org.a11y.atspi.Component', 'GetExtents', GLib.Variant('(u)', (0,)), '((iiii))')[0]
    except GLib.Error:
        return (0, 0, 0, 0)


def children(node):
    return call(node, 'org.a11y.atspi.Accessible', 'GetChildren', None, '(a(so))')[0]


def search(role, pattern):
    """The first shown node of `role` whose name matches, with its extents; hidden subtrees are skipped."""
    expression = re.compile(pattern)
    root = ('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    pending = list(children(root))
    while pending:
        node = tuple(pending.pop(0))
        try:
            box = extents(node)
            node_role = call(node, 'org.a11y.atspi.Accessible', 'GetRoleName', None, '(s)')[0]
            if node_role != 'application' and box[2] <= 0 and box[3] <= 0:
                continue
            if node_role == role and expression.search(name_of(node)):
                return node, box
            pending.extend(children(node))
        except GLib.Error:
            continue  # gone meanwhile
    return None, None


def main():
    command = sys.argv[1]
    if command == 'find':
        deadline = time.time() + (float(sys.argv[4]) if len(sys.argv) > 4 else 0)
        while True:
            node, box = search(sys.argv[2], sys.argv[3])
            if node or time.time() >= deadline:
                break
            time.sleep(0.3)
        if not node:
            return 1
        state = call(node, 'org.a11y.atspi.Accessible', 'GetState', None, '(au)')[0]
        print(box[0] + box[2] // 2, box[1] + box[3] // 2, 1 if state[0] & (1 << CHECKED) else 0, name_of(node))
        return 0
    if command == 'watch':
        node = None
        while not node:
            node, _ = search(sys.argv[2], sys.argv[3])
            time.sleep(0.2)
        last = None
        with open(sys.argv[4], 'a', buffering=1) as out:
            while True:
                try:
                    text = name_of(node).replace('\n', ' ')
                except GLib.Error:
                    return 1
                if text != last:
                    out.write('%.3f %s\n' % (time.time(), text))
                    last = text
                time.sleep(0.05)
    return 2


if __name__ == '__main__':
    sys.exit(main())
