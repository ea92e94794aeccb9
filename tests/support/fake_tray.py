#!/usr/bin/python3
"""A desktop tray for tests, on the session bus it is given: a
StatusNotifierWatcher that records the items that register, and a dock that
records the LauncherEntry updates programs send. Each is one JSON line in
--log. With --no-host no panel has registered a host yet; the test drives it
through org.tessivo.FakeTray on the watcher's object:
  RegisterHost()   a panel comes: emits StatusNotifierHostRegistered
  Quit()           leaves the bus at once (the tray goes)
"""

import argparse
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.tessivo.FakeTray">
    <method name="RegisterHost"/>
    <method name="Quit"/>
  </interface>
</node>
"""

PATH = "/StatusNotifierWatcher"
WATCHER = "org.kde.StatusNotifierWatcher"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--no-host", action="store_true")
    options = parser.parse_args()
    state = {"host": not options.no_host, "items": []}
    log = open(options.log, "a", buffering=1)
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(XML)

    def record(entry):
        log.write(json.dumps(entry) + "\n")

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An object path means the caller's own name at that path.
            item = {"bus": sender, "path": service} if service.startswith("/") else \
                {"bus": service, "path": "/StatusNotifierItem"}
            state["items"].append(item["bus"] + item["path"])
            record(dict(item, call="item"))
            connection.emit_signal(None, PATH, WATCHER, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item["bus"] + item["path"],)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        elif method == "RegisterHost":
            state["host"] = True
            connection.emit_signal(None, PATH, WATCHER, "StatusNotifierHostRegistered", None)
            invocation.return_value(None)
        elif method == "Quit":
            invocation.return_value(None)
            connection.flush_sync(None)
            loop.quit()

    def get(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", state["items"])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", state["host"])
        return GLib.Variant("i", 0)

    for interface in node.interfaces:
        bus.register_object(PATH, interface, call, get, None)

    def launcher_entry(connection, sender, path, interface, signal, parameters):
        uri, properties = parameters.unpack()
        record({"call": "badge", "uri": uri, "path": path, **properties})

    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, launcher_entry)

    def acquired(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: sys.exit(1))
    loop.run()


if __name__ == "__main__":
    main()
