"""The installed program on the desktop: found by its desktop entry, its
notifications attributed to it, its window grouped with its launcher."""

import configparser
import os
import shutil
import tempfile

from harness import BUILD, ROOT, EndToEnd, main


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


if __name__ == "__main__":
    main()
