"""KDE Plasma 5.27 on X11, headless: Xvfb, the activity manager, kded5 with
its StatusNotifierWatcher module, kwin_x11 and plasmashell, on the test's
private bus and XDG folders. Plasma's own tray draws the program's item
here, resolving its icon as it would on a user's desktop; what it drew is
read back from the screen.

Plasma is some 400 Debian packages: `make test-plasma` installs it
(scripts/deps.sh plasma) and runs the tests on it; `make test` runs them
only where it is installed already.
"""

import os
import shutil
import subprocess

from desktop import Desktop
from processes import wait_until

PLASMA_PARTS = ("plasmashell", "kwin_x11", "kded5")
ACTIVITY_MANAGER = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"


def plasma_installed():
    return all(shutil.which(part) for part in PLASMA_PARTS) and os.path.exists(ACTIVITY_MANAGER)


class PlasmaDesktop(Desktop):
    """Xvfb + Plasma's session parts + a private session bus, for one test."""

    WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")

    def env(self, **extra):
        plasma = {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "x11", "KDE_FULL_SESSION": "true",
                  "DESKTOP_SESSION": "plasma", "QT_QPA_PLATFORM": "xcb"}
        plasma.update(extra)
        return super().env(**plasma)

    def _start_desktop(self):
        # Without the activity manager plasmashell gives up loading its
        # shell; the tray's watcher is a module of kded5, loaded by hand
        # as a session's start-up would; plasmashell's tray then registers
        # itself as the watcher's host.
        self._spawn([ACTIVITY_MANAGER], "kactivitymanagerd")
        self._spawn(["kded5"], "kded5")
        wait_until(lambda: self._gdbus("org.kde.kded5", "/kded", "org.kde.kded5.loadModule",
                                       "statusnotifierwatcher").returncode == 0, what="kded5's tray watcher")
        self.window_manager = self._spawn(["kwin_x11"], "kwin_x11")
        self._spawn(["plasmashell"], "plasmashell")
        wait_until(lambda: "true" in self.watcher_property("IsStatusNotifierHostRegistered"),
                   what="Plasma's tray to register with the watcher")

    def _gdbus(self, destination, path, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                               "--method", method, *args], env=self.env(), capture_output=True, text=True)

    def watcher_property(self, name):
        bus, path, interface = self.WATCHER
        return self._gdbus(bus, path, "org.freedesktop.DBus.Properties.Get", interface, name).stdout

    def item_property(self, item, name):
        """A property of a registered item ("<bus name>/<path>")."""
        bus, path = item.split("/", 1)
        return self._gdbus(bus, "/" + path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                           name).stdout

    def points_of_colour(self, colour, area):
        """The screen's points of exactly `colour` ("#rrggbb") within
        `area` (x, y, width, height), as (x, y) on the screen."""
        x, y, width, height = area
        shot = self.screenshot(os.path.join(self.dir, "screen.png"))
        text = subprocess.run(["/usr/bin/convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "txt:-"],
                              capture_output=True, text=True, check=True).stdout
        points = []
        for line in text.splitlines():
            if line.startswith("#") or colour.upper() not in line:
                continue
            px, py = line.split(":", 1)[0].split(",")
            points.append((x + int(px), y + int(py)))
        return points

    def popup_menus(self):
        """Plasma's menus on screen now: X window ids."""
        shown = self.x(["xdotool", "search", "--onlyvisible", "--class", "plasmashell"], check=False).stdout.split()
        return [w for w in shown
                if "POPUP_MENU" in self.x(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], check=False).stdout]
