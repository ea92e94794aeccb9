"""Stand-ins for the desktop's services on a test desktop's bus: a
notification server, the Settings portal, and a tray with its panel.
"""

import json
import os
import subprocess

from processes import ROOT, _Adopted, deadline, wait_until


class NotificationServer:
    """tests/support/fake_notification_server.py, recording to a file and
    answering as the test tells it."""

    started = 0

    def __init__(self, desktop, options):
        self.desktop = desktop
        NotificationServer.started += 1
        self.log = os.path.join(desktop.dir, f"notifications-{NotificationServer.started}.jsonl")
        self.process = desktop.start_stand_in("fake_notification_server.py", "--log", self.log, *options)

    def calls(self, which="Notify"):
        try:
            with open(self.log) as f:
                return [c for c in map(json.loads, f) if c["call"] == which]
        except FileNotFoundError:
            return []

    def wait_calls(self, count, timeout=None):
        return wait_until(lambda: len(self.calls()) >= count and self.calls(), timeout,
                          what=f"{count} notification(s) at the server")

    def control(self, method, *args):
        self.desktop.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.tessivo.FakeNotifications." + method, *args)


class SettingsPortal:
    """tests/support/fake_settings_portal.py: the desktop's light or dark
    style, as the test sets it."""

    def __init__(self, desktop, options):
        self.desktop = desktop
        self.process = desktop.start_stand_in("fake_settings_portal.py", *options)

    def set_color_scheme(self, value):
        """0 no preference, 1 dark, 2 light; the portal says so to its listeners."""
        self.desktop.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.tessivo.FakeSettings.SetColorScheme", value)


class FakeTray:
    """tests/support/fake_tray.py: a tray (its watcher, with or without a
    panel's host) and a dock, recording what the program registers and sends;
    the test reads the item and its menu over the bus as a panel would."""

    SCRIPT = os.path.join(ROOT, "tests", "support", "fake_tray.py")

    def __init__(self, desktop, host=True):
        self.desktop = desktop
        self.log = os.path.join(desktop.dir, "tray.jsonl")
        args = ["/usr/bin/python3", self.SCRIPT, "--log", self.log] + ([] if host else ["--no-host"])
        self.process = subprocess.Popen(args, env=desktop.env(), stdout=subprocess.PIPE, start_new_session=True)
        desktop.processes.append(_Adopted(self.process))
        if self.process.stdout.readline().strip() != b"ready":
            raise RuntimeError("the fake tray did not start")
        from gi.repository import Gio
        self._bus = Gio.DBusConnection.new_for_address_sync(
            desktop.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def entries(self, call):
        try:
            with open(self.log) as f:
                return [e for e in map(json.loads, f) if e["call"] == call]
        except FileNotFoundError:
            return []

    def badges(self):
        return self.entries("badge")

    def item(self, timeout=None):
        return wait_until(lambda: self.entries("item") and self.entries("item")[-1], timeout, what="a tray item")

    def _call(self, bus, path, interface, method, args, reply):
        from gi.repository import GLib
        return self._bus.call_sync(bus, path, interface, method, args, GLib.VariantType(reply), 0, 5000,
                                   None).unpack()

    def properties(self):
        from gi.repository import GLib
        item = self.item()
        (values,) = self._call(item["bus"], item["path"], "org.freedesktop.DBus.Properties", "GetAll",
                               GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
        return values

    def every_item(self):
        """The properties of each item registered so far (a program per
        profile registers one each)."""
        from gi.repository import GLib
        return [self._call(item["bus"], item["path"], "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
                for item in self.entries("item")]

    def menu(self):
        """The menu's items as the panel draws them: (id, label) in order."""
        from gi.repository import GLib
        item = self.item()
        _, (_, _, children) = self._call(item["bus"], self.properties()["Menu"], "com.canonical.dbusmenu",
                                         "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1].get("label", "")) for child in children if child[1].get("visible", True)]

    def choose(self, label):
        """A click on the menu's item `label`."""
        from gi.repository import GLib
        item = self.item()
        ids = [i for i, text in self.menu() if text.replace("_", "") == label]
        if not ids:
            raise AssertionError(f"no item {label!r} in {self.menu()}")
        self._call(item["bus"], self.properties()["Menu"], "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)), "()")

    def control(self, method):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                        "/StatusNotifierWatcher", "--method", "org.tessivo.FakeTray." + method],
                       env=self.desktop.env(), check=True, capture_output=True, timeout=deadline())
