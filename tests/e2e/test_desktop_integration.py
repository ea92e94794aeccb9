"""The installed program on the desktop: found by its desktop entry, its
notifications attributed to it, its window grouped with its launcher, the
desktop's light or dark style followed, and the window read by assistive
technologies."""

import configparser
import os
import shutil
import tempfile
import time

from harness import BUILD, ROOT, SERVICE, EndToEnd, Response, main, wait_until

CREAM = "#f7f5ee"  # the offline page's background

# The page tells whether it is dark when it loads, and every change after.
SCHEME_PAGE = """<!doctype html><script src="/__test/report.js"></script><script>
  var dark = matchMedia("(prefers-color-scheme: dark)");
  report("scheme", {dark: dark.matches, at: "load"});
  dark.addEventListener("change", function (e) { report("scheme", {dark: e.matches, at: "change"}); });
</script>"""


def brightness(colour):
    return sum(int(colour[i:i + 2], 16) for i in (1, 3, 5)) / 3


def widgets(tree):
    """The window's own objects below `tree` (itself included), not the pages'."""
    if tree["role"] == "document web":
        return []
    return [tree] + [node for child in tree["children"] for node in widgets(child)]


def nodes(tree, role=None, name=None):
    """Every object below `tree` (itself included) of that role and name."""
    found = [tree] if (role is None or tree["role"] == role) and (name is None or tree["name"] == name) else []
    for child in tree["children"]:
        found += nodes(child, role, name)
    return found


class DesktopIntegrationTest(EndToEnd):
    def setUp(self):
        super().setUp()
        # The test build cannot be installed (it trusts the test certificate):
        # its files are laid out as an install would, with the entry and icon
        # an install puts in share/.
        self.prefix = tempfile.mkdtemp(prefix="tessivo-installed-")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        for source, target in ((os.path.join(BUILD, "tessivo"), "bin/tessivo"),
                               (os.path.join(BUILD, "libtessivo-app.so"), "libexec/tessivo/libtessivo-app.so"),
                               (os.path.join(BUILD, "packaging", "com.norvane.tessivo.desktop"),
                                "share/applications/com.norvane.tessivo.desktop"),
                               (os.path.join(ROOT, "config", "icons", "icon.svg"),
                                "share/icons/hicolor/scalable/apps/com.norvane.tessivo.svg")):
            os.makedirs(os.path.dirname(os.path.join(self.prefix, target)), exist_ok=True)
            shutil.copy2(source, os.path.join(self.prefix, target))

    def installed_env(self):
        return self.desktop.env(XDG_DATA_DIRS=self.prefix + "/share:/usr/share",
                                PATH=self.prefix + "/bin:" + os.environ.get("PATH", "/usr/bin:/bin"))

    def test_notifications_carry_the_desktop_entry_and_the_window_its_class(self):
        server = self.desktop.start_notification_server()
        self.send_window_to_scenario({"notify": [{"title": "Attribuée"}]})
        self.launch(program=self.prefix + "/bin/tessivo", env=self.installed_env())
        window = self.desktop.find_window()
        call = server.wait_calls(1)[0]
        self.assertEqual(call["hints"]["desktop-entry"], "com.norvane.tessivo")
        self.assertEqual(call["app_icon"], "com.norvane.tessivo")

        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.prefix + "/share/applications/com.norvane.tessivo.desktop")
        wm_class = entry["Desktop Entry"]["StartupWMClass"]
        self.assertIn(f'"{wm_class}", "{wm_class}"', self.desktop.window_property(window, "WM_CLASS"))

    def test_without_an_installed_entry_notifications_go_unattributed(self):
        server = self.desktop.start_notification_server()
        self.send_window_to_scenario({"notify": [{"title": "Sans attribution"}]})
        self.launch()
        call = server.wait_calls(1)[0]
        self.assertNotIn("desktop-entry", call["hints"])
        self.assertEqual(call["app_name"], "Tessivo")

    def test_the_window_follows_the_desktops_light_or_dark_style(self):
        portal = self.desktop.start_settings_portal("--color-scheme", "1")
        self.service.route(SERVICE, "/", lambda request: Response(200, SCHEME_PAGE))
        self.service.stop()
        self.launch()
        window = self.desktop.find_window()
        # The menu bar, right of its menus, takes the theme's dark variant;
        # the offline page keeps its own colours.
        menu_bar = (-20, 6)
        wait_until(lambda: brightness(self.desktop.colour_in_window(window, *menu_bar)) < 100, what="a dark menu bar")
        wait_until(lambda: self.desktop.window_colour(window) == CREAM, what="the offline page")

        self.service.start()
        self.assertEqual(self.service.wait_report("scheme", host=SERVICE), {"kind": "scheme", "dark": True, "at": "load",
                                                                            "href": "https://service.localhost/"})
        since = time.time()
        portal.set_color_scheme(2)
        changed = self.service.wait_report("scheme", host=SERVICE, since=since)
        self.assertEqual((changed["dark"], changed["at"]), (False, "change"))
        wait_until(lambda: brightness(self.desktop.colour_in_window(window, *menu_bar)) > 180, what="a light menu bar")
        # The page heard it as it was: it was not loaded again.
        self.assertEqual(len(self.service.requests_to(SERVICE, "/")), 1)

    def test_a_flood_of_style_changes_leaves_the_window_usable(self):
        portal = self.desktop.start_settings_portal("--color-scheme", "1")
        self.service.route(SERVICE, "/", lambda request: Response(200, SCHEME_PAGE))
        program = self.launch()
        self.desktop.find_window()
        self.service.wait_report("scheme", host=SERVICE)
        # Anyone on the session bus may send the portal's signal, 20,000 times.
        self.desktop.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.tessivo.FakeSettings.Flood", 20000)
        self.launch(args=("tessivo://apres/le/deluge",))
        wait_until(lambda: self.service.requests_to(SERVICE, "/apres/le/deluge"), timeout=30,
                   what="the deep link, during the flood")
        self.assertTrue(program.running())

    def test_assistive_technologies_read_the_window_in_french(self):
        self.desktop.start_accessibility_bus()
        # The service does not answer: the program's own offline page is what is read.
        self.service.stop()
        self.launch(env=self.desktop.env(NO_AT_BRIDGE=None, LANG="fr_FR.UTF-8"))
        self.window = self.desktop.find_window()
        self.key("ctrl+f")

        def read():
            apps = self.desktop.accessibility_tree()
            ready = len(apps) == 1 and nodes(apps[0], "heading", "Pas de connexion") and nodes(apps[0], "text")
            return ready and apps[0]

        app = wait_until(read, what="the window, its find bar and the offline page in the accessibility tree")
        self.assertEqual(app["name"], "Tessivo")
        menu_bar = nodes(app, "menu bar")[0]
        self.assertEqual([menu["name"] for menu in menu_bar["children"]],
                         ["Tessivo", "Fichier", "Édition", "Affichage", "Fenêtre", "Profils", "Aide"])
        self.assertIn("À propos de Tessivo", [item["name"] for item in menu_bar["children"][-1]["children"]])
        self.assertEqual([entry["name"] for entry in nodes(app, "text")], ["Rechercher dans la page"])
        # Whatever the keyboard reaches among the window's own widgets says what it is.
        self.assertEqual([node["role"] for node in widgets(app)
                          if {"focusable", "showing"} <= set(node["states"]) and not node["name"]], [])

if __name__ == "__main__":
    main()
