"""The program on KDE Plasma, where Plasma is installed (`make test-plasma`
installs it): Plasma's own tray draws the item's icon for a copy of the
program that was never installed, whose icon is in no icon theme, and the
item's menu brings the hidden window back."""

import glob
import os
import unittest

from harness import SERVICE, EndToEnd, Response, main, wait_until
from plasma import plasma_installed

# The icon's field, in every size of it.
ICON_GREEN = "#0A3A22"
# The panel's right end, where the tray is: below the windows, which stop
# above the panel, and below the popups Plasma opens over it.
TRAY_AREA = (1400, 1152, 520, 48)


@unittest.skipUnless(plasma_installed(), "KDE Plasma is not installed (make test-plasma installs it)")
class PlasmaTest(EndToEnd):
    display = "plasma"

    def setUp(self):
        super().setUp()
        self.service.route(SERVICE, "/", lambda request: Response(200, "<!doctype html><title>Tessivo</title>"))

    def tray_icon(self):
        return self.desktop.points_of_colour(ICON_GREEN, TRAY_AREA)

    def mapped(self):
        return "IsViewable" in self.desktop.x(["xwininfo", "-id", self.window], check=False).stdout

    def test_the_tray_draws_the_programs_icon_and_its_menu_brings_the_window_back(self):
        themes = [os.path.join(base, "icons") for base in ("/usr/share", "/usr/local/share",
                                                            self.desktop.xdg["XDG_DATA_HOME"])]
        self.assertEqual([f for t in themes for f in glob.glob(t + "/**/com.norvane.tessivo*", recursive=True)], [],
                         "the program's icon is in an icon theme: this test would prove nothing")
        self.assertEqual(self.tray_icon(), [])

        self.launch_with_log()
        items = wait_until(lambda: [i.strip(" '") for i in self.desktop.watcher_property(
            "RegisteredStatusNotifierItems").strip("(<[]>,)\n").split(",") if "com_norvane_tessivo" in i],
            what="the item to register")
        self.assertIn("com.norvane.tessivo", self.desktop.item_property(items[0], "IconName"))
        # Drawn, not an empty place: the icon's own colour in the tray (a
        # 22-pixel icon has some 240 points of it).
        points = wait_until(lambda: len(self.tray_icon()) > 100 and self.tray_icon(),
                            what="Plasma to draw the item's icon")

        # Hidden behind the tray, the window comes back through it.
        self.desktop.x(["wmctrl", "-F", "-c", "Tessivo"])
        wait_until(lambda: not self.mapped(), what="the window to hide")
        x = sum(p[0] for p in points) // len(points)
        y = sum(p[1] for p in points) // len(points)
        self.desktop.move_pointer(x, y, "click", "1")
        wait_until(self.desktop.popup_menus, what="the item's menu to open")
        # The menu holds the keyboard once it is open; its first item is "Afficher Tessivo".
        self.desktop.x(["xdotool", "key", "Down", "Return"])
        wait_until(self.mapped, what="the window to come back")


if __name__ == "__main__":
    main()
