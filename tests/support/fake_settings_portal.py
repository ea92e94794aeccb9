#!/usr/bin/python3
"""The desktop's Settings portal for tests, on the session bus it is given.

It owns org.freedesktop.portal.Desktop and serves, at
/org/freedesktop/portal/desktop, org.freedesktop.portal.Settings with the one
setting it knows, org.freedesktop.appearance color-scheme (0 no preference,
1 dark, 2 light): ReadOne, Read (the value in one more variant, as older
portals give it) and ReadAll. With --read-only it is such an older portal,
without ReadOne. Tests drive it through org.tessivo.FakeSettings on the same
object:
  SetColorScheme(u value)   changes the value and emits SettingChanged
  SetShowBanners(b value)   GNOME's org.gnome.desktop.notifications
                            show-banners (false: do not disturb), the same way
  Flood(u count)            flips dark and light `count` times, a signal
                            each, ending on the value it had
  Emit(s namespace, s key, v value)
                            emits SettingChanged as given, and changes nothing
It prints "ready" once it owns its name.
"""

import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
NAMESPACE, KEY = "org.freedesktop.appearance", "color-scheme"
BANNERS = ("org.gnome.desktop.notifications", "show-banners")


def interface(read_one):
    return f"""
<node>
  <interface name="{IFACE}">
    {'<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>'
     '<arg type="v" direction="out"/></method>' if read_one else ''}
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{{sa{{sv}}}}" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.tessivo.FakeSettings">
    <method name="SetColorScheme"><arg type="u" direction="in"/></method>
    <method name="Flood"><arg type="u" direction="in"/></method>
    <method name="SetShowBanners"><arg type="b" direction="in"/></method>
    <method name="Emit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--read-only", action="store_true", help="an older portal: Read, no ReadOne")
    parser.add_argument("--no-banners", action="store_true", help="GNOME's do not disturb, on")
    options = parser.parse_args()
    state = {"value": options.color_scheme, "banners": not options.no_banners}
    loop = GLib.MainLoop()

    def call(connection, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if method == "SetColorScheme":
            state["value"] = args[0]
            connection.emit_signal(None, PATH, IFACE, "SettingChanged",
                                   GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", state["value"]))))
            invocation.return_value(None)
        elif method == "SetShowBanners":
            state["banners"] = args[0]
            connection.emit_signal(None, PATH, IFACE, "SettingChanged",
                                   GLib.Variant("(ssv)", (BANNERS[0], BANNERS[1], GLib.Variant("b", args[0]))))
            invocation.return_value(None)
        elif method == "Emit":
            connection.emit_signal(None, PATH, IFACE, "SettingChanged", params)
            invocation.return_value(None)
        elif method == "Flood":
            for i in range(args[0]):
                value = state["value"] if i == args[0] - 1 else 1 + (i % 2)
                connection.emit_signal(None, PATH, IFACE, "SettingChanged",
                                       GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", value))))
            connection.flush_sync(None)
            invocation.return_value(None)
        elif method in ("ReadOne", "Read") and tuple(args) == BANNERS:
            value = GLib.Variant("b", state["banners"])
            if method == "Read":
                value = GLib.Variant("v", value)
            invocation.return_value(GLib.Variant("(v)", (value,)))
        elif method in ("ReadOne", "Read"):
            if tuple(args) != (NAMESPACE, KEY):
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
                return
            value = GLib.Variant("u", state["value"])
            if method == "Read":
                value = GLib.Variant("v", value)
            invocation.return_value(GLib.Variant("(v)", (value,)))
        elif method == "ReadAll":
            wanted = args[0]
            found = {NAMESPACE: {KEY: GLib.Variant("u", state["value"])}} \
                if not wanted or any(NAMESPACE.startswith(w.rstrip("*")) for w in wanted) else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))

    def get_property(connection, sender, path, iface, name):
        return GLib.Variant("u", 1 if options.read_only else 2)

    def on_bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(interface(not options.read_only))
        for info in node.interfaces:
            connection.register_object(PATH, info, call, get_property, None)

    def on_name(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_name,
                     lambda *a: sys.exit(3))
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
