#!/usr/bin/python3
"""A desktop notification server for tests, on the session bus it is given.

It owns org.freedesktop.Notifications, records every call as one JSON line in
--log, and answers as told: the capabilities it lists, how long it waits
before replying to Notify (--reply-delay, or never with -1). Tests drive it
through a second interface on the same object, org.tessivo.FakeNotifications:
  InvokeAction(u id, s key)     emits ActionInvoked (with an ActivationToken first
                                when --tokens is given)
  Close(u id, u reason)         emits NotificationClosed
  Reply(u id, s text)           emits NotificationReplied (KDE's typed reply)
  SetInhibited(b)               sets the Inhibited property (KDE's do not
                                disturb) and emits PropertiesChanged
  Ids() -> au                   the ids handed out so far
  Quit()                        leaves the bus at once
"""

import argparse
import json
import sys
import time

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationReplied"><arg type="u"/><arg type="s"/></signal>
    <property name="Inhibited" type="b" access="read"/>
  </interface>
  <interface name="org.tessivo.FakeNotifications">
    <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Close"><arg type="u" direction="in"/><arg type="u" direction="in"/></method>
    <method name="Reply"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="SetInhibited"><arg type="b" direction="in"/></method>
    <method name="Ids"><arg type="au" direction="out"/></method>
    <method name="Quit"/>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"
IFACE = "org.freedesktop.Notifications"


def plain(value):
    """A GLib variant's value as JSON can hold it (bytes of a byte hint as a
    number; a picture as its shape, its size and its first pixel)."""
    if isinstance(value, GLib.Variant):
        kind = value.get_type_string()
        if kind == "y":
            return value.get_byte()
        if kind == "v":
            return plain(value.get_variant())
        if kind == "a{sv}":
            return {value.get_child_value(i).get_child_value(0).get_string():
                    plain(value.get_child_value(i).get_child_value(1)) for i in range(value.n_children())}
        if kind == "(iiibiiay)":
            width, height, stride, alpha, bits, channels = (value.get_child_value(i).unpack() for i in range(6))
            data = bytes(value.get_child_value(6).get_data_as_bytes().get_data() or b"")
            return {"width": width, "height": height, "rowstride": stride, "has_alpha": alpha, "bits": bits,
                    "channels": channels, "bytes": len(data), "first_pixel": list(data[:4])}
        return plain(value.unpack())
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class Server:
    def __init__(self, options):
        self.options = options
        self.next_id = options.first_id
        self.ids = []
        self.log = open(options.log, "a", buffering=1)
        self.connection = None
        self.inhibited = options.inhibited

    def record(self, entry, at=None):
        entry["time"] = time.time() if at is None else at
        self.log.write(json.dumps(entry) + "\n")

    def emit(self, name, signature, args):
        self.connection.emit_signal(None, PATH, IFACE, name, GLib.Variant(signature, args))

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        # When the call came: what follows is this server's own work, not the
        # caller's.
        arrived = time.time()
        if interface == IFACE and method == "Notify":
            # The hints are read by plain() alone: unpacked into Python, a
            # picture's pixels would keep the server busy half a second.
            app_name, replaces, icon, summary, body, actions = (params.get_child_value(i).unpack() for i in range(6))
            timeout = params.get_child_value(7).unpack()
            # A notification still shown is replaced in place, under its id.
            if replaces and replaces in self.ids:
                nid = replaces
            else:
                nid = self.next_id
                self.next_id += 1
                self.ids.append(nid)
            self.record({"call": "Notify", "id": nid, "app_name": app_name, "replaces_id": replaces, "app_icon": icon,
                         "summary": summary, "body": body, "actions": list(actions),
                         "hints": plain(params.get_child_value(6)), "expire_timeout": timeout}, arrived)
            reply = GLib.Variant("(u)", (nid,))
            for key in self.options.signal_before_reply:
                # Signals that race ahead of the reply, as a fast server's may.
                self.emit("ActionInvoked", "(us)", (nid, key))
            if self.options.reply_delay < 0:
                self.pending = getattr(self, "pending", []) + [invocation]  # never answered
            elif self.options.reply_delay > 0:
                GLib.timeout_add(int(self.options.reply_delay * 1000), lambda: invocation.return_value(reply) and False)
            else:
                invocation.return_value(reply)
            return
        args = params.unpack()
        if interface == IFACE and method == "GetCapabilities":
            self.record({"call": "GetCapabilities"})
            invocation.return_value(GLib.Variant("(as)", (self.options.capabilities,)))
        elif interface == IFACE and method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tessivo-tests", "1", "1.2")))
        elif interface == IFACE and method == "CloseNotification":
            self.record({"call": "CloseNotification", "id": args[0]})
            self.emit("NotificationClosed", "(uu)", (args[0], 3))
            invocation.return_value(None)
        elif method == "InvokeAction":
            nid, key = args
            if self.options.tokens:
                self.emit("ActivationToken", "(us)", (nid, "test-token-%d" % nid))
            self.emit("ActionInvoked", "(us)", (nid, key))
            invocation.return_value(None)
        elif method == "Close":
            self.emit("NotificationClosed", "(uu)", args)
            invocation.return_value(None)
        elif method == "Reply":
            self.emit("NotificationReplied", "(us)", args)
            invocation.return_value(None)
        elif method == "SetInhibited":
            self.inhibited = args[0]
            self.connection.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                        GLib.Variant("(sa{sv}as)", (IFACE, {"Inhibited": GLib.Variant("b", args[0])},
                                                                    [])))
            invocation.return_value(None)
        elif method == "Ids":
            invocation.return_value(GLib.Variant("(au)", (self.ids,)))
        elif method == "Quit":
            invocation.return_value(None)
            self.connection.flush_sync(None)
            sys.exit(0)

    def run(self):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.connection = bus
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        for interface in node.interfaces:
            bus.register_object(PATH, interface, self.on_call,
                                lambda *a: GLib.Variant("b", self.inhibited) if a[-1] == "Inhibited" else None, None)
        Gio.bus_own_name_on_connection(bus, IFACE, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       lambda *a: print("ready", flush=True), lambda *a: sys.exit(3))
        GLib.MainLoop().run()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log", required=True)
    parser.add_argument("--capabilities", default="actions,body,body-markup,sound")
    parser.add_argument("--reply-delay", type=float, default=0.0)
    parser.add_argument("--first-id", type=int, default=1)
    parser.add_argument("--tokens", action="store_true")
    parser.add_argument("--inhibited", action="store_true", help="start with do not disturb on")
    parser.add_argument("--signal-before-reply", default="", help="action keys to emit before the Notify reply")
    options = parser.parse_args()
    options.capabilities = [c for c in options.capabilities.split(",") if c]
    options.signal_before_reply = [k for k in options.signal_before_reply.split(",") if k]
    Server(options).run()


if __name__ == "__main__":
    main()
