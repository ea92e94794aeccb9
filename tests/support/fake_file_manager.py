#!/usr/bin/python3
"""A desktop file manager for tests: owns org.freedesktop.FileManager1 on the
session bus it is given and records every ShowItems, ShowFolders and
ShowItemProperties call as one JSON line in --log."""

import argparse
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    log = open(options.log, "a", buffering=1)

    def on_call(connection, sender, path, interface, method, params, invocation):
        uris, startup_id = params.unpack()
        log.write(json.dumps({"call": method, "uris": list(uris), "startup_id": startup_id}) + "\n")
        invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *a: print("ready", flush=True), lambda *a: sys.exit(3))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
