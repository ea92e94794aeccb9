#!/usr/bin/python3
"""The desktop's idle and lock services for tests, on the session bus it is
given (and logind's on the same bus, standing for the system bus):

  org.gnome.Mutter.IdleMonitor  /org/gnome/Mutter/IdleMonitor/Core
      GetIdletime, AddIdleWatch, AddUserActiveWatch, RemoveWatch, signal WatchFired
  org.gnome.ScreenSaver         /org/gnome/ScreenSaver   GetActive, signal ActiveChanged
  org.freedesktop.ScreenSaver   /ScreenSaver             GetSessionIdleTime (s), GetActive, signal ActiveChanged
  org.freedesktop.login1        GetSessionByPID, the session's LockedHint (with --logind)

The test drives them through org.tessivo.FakeIdle on /FakeIdle:
  SetIdle(b)     the user goes idle for an hour, or comes back (watches fire)
  SetLocked(b)   the screen locks or unlocks (ActiveChanged, LockedHint)
  Quit()         every name leaves the bus at once (the shell restarts)
--without NAME (mutter, gnome-screensaver, screensaver) leaves a service
out. Every call is one JSON line in --log. Prints "ready" once all its
names are owned.
"""

import argparse
import json
import sys

from gi.repository import Gio, GLib

MUTTER = """<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
  <method name="AddIdleWatch"><arg type="t" direction="in"/><arg type="u" direction="out"/></method>
  <method name="AddUserActiveWatch"><arg type="u" direction="out"/></method>
  <method name="RemoveWatch"><arg type="u" direction="in"/></method>
  <signal name="WatchFired"><arg type="u"/></signal>
</interface></node>"""
GNOME_SAVER = """<node><interface name="org.gnome.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>"""
SAVER = """<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>"""
LOGIN = """<node><interface name="org.freedesktop.login1.Manager">
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>"""
SESSION = """<node><interface name="org.freedesktop.login1.Session">
  <property name="LockedHint" type="b" access="read"/>
</interface></node>"""
CONTROL = """<node><interface name="org.tessivo.FakeIdle">
  <method name="SetIdle"><arg type="b" direction="in"/></method>
  <method name="SetLocked"><arg type="b" direction="in"/></method>
  <method name="Quit"/>
</interface></node>"""
SESSION_PATH = "/org/freedesktop/login1/session/_31"
HOUR_MS = 3600 * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log", required=True)
    parser.add_argument("--without", action="append", default=[])
    parser.add_argument("--logind", action="store_true")
    options = parser.parse_args()
    log = open(options.log, "a", buffering=1)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    state = {"idle": False, "locked": False, "next": 1, "idle_watches": {}, "active_watches": set()}

    def record(entry):
        log.write(json.dumps(entry) + "\n")

    def emit(path, interface, name, signature, args):
        bus.emit_signal(None, path, interface, name, GLib.Variant(signature, args))

    def mutter(connection, sender, path, interface, method, params, invocation):
        record({"call": method, "args": params.unpack()})
        if method == "GetIdletime":
            invocation.return_value(GLib.Variant("(t)", (HOUR_MS if state["idle"] else 1000,)))
        elif method == "AddIdleWatch":
            watch = state["next"]
            state["next"] += 1
            state["idle_watches"][watch] = params.unpack()[0]
            invocation.return_value(GLib.Variant("(u)", (watch,)))
        elif method == "AddUserActiveWatch":
            watch = state["next"]
            state["next"] += 1
            state["active_watches"].add(watch)
            invocation.return_value(GLib.Variant("(u)", (watch,)))
        elif method == "RemoveWatch":
            (watch,) = params.unpack()
            state["idle_watches"].pop(watch, None)
            state["active_watches"].discard(watch)
            invocation.return_value(None)

    def saver(connection, sender, path, interface, method, params, invocation):
        record({"call": interface + "." + method})
        if method == "GetSessionIdleTime":
            invocation.return_value(GLib.Variant("(u)", (3600 if state["idle"] else 1,)))
        elif method == "GetActive":
            invocation.return_value(GLib.Variant("(b)", (state["locked"],)))

    def login(connection, sender, path, interface, method, params, invocation):
        record({"call": method})
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))

    def session_property(connection, sender, path, interface, name):
        return GLib.Variant("b", state["locked"])

    def control(connection, sender, path, interface, method, params, invocation):
        if method == "SetIdle":
            (idle,) = params.unpack()
            if idle and not state["idle"]:
                for watch in list(state["idle_watches"]):
                    emit("/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "WatchFired", "(u)",
                         (watch,))
            if not idle and state["idle"]:
                for watch in list(state["active_watches"]):
                    emit("/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "WatchFired", "(u)",
                         (watch,))
                state["active_watches"].clear()
            state["idle"] = idle
        elif method == "SetLocked":
            (locked,) = params.unpack()
            state["locked"] = locked
            if "gnome-screensaver" not in options.without:
                emit("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", "(b)", (locked,))
            if "screensaver" not in options.without:
                emit("/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", "(b)", (locked,))
            if options.logind:
                emit(SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", "(sa{sv}as)",
                     ("org.freedesktop.login1.Session", {"LockedHint": GLib.Variant("b", locked)}, []))
        elif method == "Quit":
            invocation.return_value(None)
            bus.flush_sync(None)
            sys.exit(0)
        invocation.return_value(None)

    services = []
    if "mutter" not in options.without:
        services.append(("org.gnome.Mutter.IdleMonitor", [("/org/gnome/Mutter/IdleMonitor/Core", MUTTER, mutter)]))
    if "gnome-screensaver" not in options.without:
        services.append(("org.gnome.ScreenSaver", [("/org/gnome/ScreenSaver", GNOME_SAVER, saver)]))
    if "screensaver" not in options.without:
        services.append(("org.freedesktop.ScreenSaver", [("/ScreenSaver", SAVER, saver)]))
    if options.logind:
        services.append(("org.freedesktop.login1", [("/org/freedesktop/login1", LOGIN, login)]))
    for name, objects in services:
        for path, xml, handler in objects:
            for interface in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
                bus.register_object(path, interface, handler, None, None)
    if options.logind:
        for interface in Gio.DBusNodeInfo.new_for_xml(SESSION).interfaces:
            bus.register_object(SESSION_PATH, interface, None, session_property, None)
    for interface in Gio.DBusNodeInfo.new_for_xml(CONTROL).interfaces:
        bus.register_object("/FakeIdle", interface, control, None, None)

    names = [name for name, _ in services] + ["org.tessivo.FakeIdle"]
    owned = set()

    def acquired(connection, name):
        owned.add(name)
        if owned == set(names):
            print("ready", flush=True)

    for name in names:
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: sys.exit(3))
    loop.run()


if __name__ == "__main__":
    main()
