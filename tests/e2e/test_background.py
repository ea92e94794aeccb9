"""The program lives on behind its tray icon: closing the window hides it
while a panel shows the tray, the tray's menu brings it back or ends the
program, the page's unread count reaches the dock, and a start at login
shows no window."""

import os
import shutil
import subprocess

from harness import BUILD, PROGRAM, ROOT, SERVICE, EndToEnd, FakeTray, deadline, main, wait_until
from fake_service import Response

# Reports its load, its visibility and where a scroll ended, and sets the
# unread count the query asks for.
PAGE = """<!doctype html><title>Tessivo</title><body style="height:4000px">
<script src="/__test/scrolled.js"></script>
<script>
function report(data) { fetch("/__report", {method: "POST", body: JSON.stringify(data)}); }
report({kind: "page", visibility: document.visibilityState});
document.addEventListener("visibilitychange", () => report({kind: "visibility", state: document.visibilityState, scrollY}));
const badge = new URLSearchParams(location.search).get("badge");
// Counted up in a loop first: the dock must not hear every step.
if (badge !== null) for (let i = 1; i <= 300; i++) navigator.setAppBadge(i);
if (badge !== null)
  navigator.setAppBadge(Number(badge)).then(() => report({kind: "badge"}),
                                            (e) => report({kind: "badge", error: e.name}));
</script>"""


class BackgroundTest(EndToEnd):
    time_limit = 240

    def setUp(self):
        super().setUp()
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE))

    def mapped(self):
        info = self.desktop.x(["xwininfo", "-id", self.window], check=False).stdout
        return "IsViewable" in info

    def minimised(self):
        """An icon in the task bar: X11 unmaps a minimised window too."""
        return "Iconic" in self.desktop.x(["xprop", "-id", self.window, "WM_STATE"], check=False).stdout

    def any_window(self):
        """The window the window manager manages, shown or minimised."""
        for line in self.desktop.x(["wmctrl", "-l"], check=False).stdout.splitlines():
            if line.split(None, 3)[3:] == ["Tessivo"]:
                return str(int(line.split()[0], 16))
        return None

    def visible_windows(self):
        return self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$"], check=False).stdout.split()

    def close_window(self):
        self.desktop.x(["wmctrl", "-c", "Tessivo"])

    def test_closing_hides_behind_the_tray_which_brings_the_window_back_or_quits(self):
        tray = FakeTray(self.desktop)
        notifications = self.desktop.start_notification_server()
        self.send_window_to("/page?badge=5")
        self.service.route(SERVICE, "/page", lambda request: Response(200, PAGE))
        program = self.launch_with_log()
        self.service.wait_report("badge", host=SERVICE)

        # The item as a panel reads it; its menu's labels are the panel's to draw.
        properties = tray.properties()
        self.assertEqual((properties["Id"], properties["Title"], properties["IconName"]),
                         ("com.norvane.tessivo", "Tessivo", "com.norvane.tessivo"))
        self.assertEqual([label for _, label in tray.menu()], ["Afficher Tessivo", "Quitter"])
        # Its icon is found by a panel whether the copy was installed or not
        # (this one was not): the program's icon, where the item says.
        with open(os.path.join(ROOT, "config", "icons", "128x128@2x.png"), "rb") as f:
            icon = f.read()
        folder = properties["IconThemePath"]
        for inside in ("", "hicolor/256x256/apps"):
            with open(os.path.join(folder, inside, properties["IconName"] + ".png"), "rb") as f:
                self.assertEqual(f.read(), icon, inside)
        # The page's count, on the dock and in the tray's status.
        wait_until(lambda: tray.badges() and tray.badges()[-1]["count"] == 5, what="the dock's count")
        self.assertLessEqual(len(tray.badges()), 4)
        self.assertEqual({k: tray.badges()[-1][k] for k in ("uri", "count", "count-visible")},
                         {"uri": "application://com.norvane.tessivo.desktop", "count": 5, "count-visible": True})
        wait_until(lambda: tray.properties()["Status"] == "NeedsAttention", what="the tray to ask for attention")

        # Closing hides: the page runs on, hidden (its timers slow down), and
        # the user hears once that the program still runs.
        self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$", "windowactivate", "--sync"])
        self.key("End")  # a scroll that must survive: hidden once it has ended
        self.service.wait_report("scrolled", where=lambda d: d["y"] > 1000)
        loads = len(self.service.requests_to(SERVICE, "/page"))
        self.close_window()
        wait_until(lambda: not self.mapped(), what="the window to hide")
        self.service.wait_report("visibility", where=lambda d: d["state"] == "hidden")
        self.assertTrue(program.running())
        notice = notifications.wait_calls(1)[0]
        self.assertEqual(notice["summary"], "Tessivo reste ouvert")

        # The tray's item brings it back as it was: the same page, not reloaded.
        tray.choose("Afficher Tessivo")
        wait_until(self.mapped, what="the window to come back")
        shown = self.service.wait_report("visibility", where=lambda d: d["state"] == "visible")
        self.assertGreater(shown["scrollY"], 1000)
        self.assertEqual(len(self.service.requests_to(SERVICE, "/page")), loads)

        # Hidden again, a second launch brings it back; nothing more is said.
        self.close_window()
        wait_until(lambda: not self.mapped(), what="the window to hide again")
        subprocess.run([PROGRAM], env=self.desktop.env(), check=True, timeout=deadline(30))
        wait_until(self.mapped, what="a second launch to show the window")

        # The tray's Quit ends the program, hidden or not, and the count goes.
        self.close_window()
        wait_until(lambda: not self.mapped(), what="the window to hide a third time")
        tray.choose("Quitter")
        self.assertEqual(program.wait(timeout=deadline()), 0)
        self.assertFalse(tray.badges()[-1]["count-visible"])
        # The user heard once that the program still runs, never again.
        self.assertEqual(len(notifications.calls()), 1)

    def test_closing_ends_the_program_while_no_panel_shows_the_tray(self):
        tray = FakeTray(self.desktop, host=False)
        program = self.launch_with_log()
        self.service.wait_report("page", host=SERVICE)
        # A panel comes: closing hides from now on.
        tray.control("RegisterHost")
        wait_until(lambda: tray.entries("item"), what="the item to register")
        self.close_window()
        wait_until(lambda: not self.mapped(), what="the window to hide")
        # The tray goes while the window is hidden: nothing would show the
        # program any more, so the window comes back, minimised.
        tray.control("Quit")
        wait_until(self.minimised, what="the window back, minimised")
        self.assertTrue(program.running())
        # And closing it ends the program.
        self.close_window()
        self.assertEqual(program.wait(timeout=deadline()), 0)

    def launch_hidden(self):
        """Starts the program at login (--hidden), with the window's log:
        where the window's mappings are, whatever maps it."""
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        return self.launch(args=("--hidden",), env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))

    def window_lines(self):
        """What the window's log says of the window itself, in order."""
        return [line for line in self.ui() if line.startswith("window ")]

    def test_a_start_at_login_loads_the_page_and_shows_no_window(self):
        tray = FakeTray(self.desktop)
        program = self.launch_hidden()
        page = self.service.wait_report("page", host=SERVICE)
        self.assertEqual(page["visibility"], "hidden")
        wait_until(lambda: tray.entries("item"), what="the item to register")
        # A second launch while it runs at login shows nothing either…
        subprocess.run([PROGRAM, "--hidden"], env=self.desktop.env(), check=True, timeout=deadline(30))
        # …a plain one shows the window. The launches reach the window in
        # their order: the window's first mapping is the plain launch's.
        subprocess.run([PROGRAM], env=self.desktop.env(), check=True, timeout=deadline(30))
        self.window = self.desktop.find_window()
        wait_until(self.mapped, what="the window")
        self.wait_ui("window shown")
        self.assertEqual(self.window_lines(), ["window hidden", "window mapped", "window shown"])
        self.assertTrue(program.running())

    def test_a_start_at_login_with_no_tray_coming_shows_the_window_minimised(self):
        program = self.launch_hidden()
        self.service.wait_report("page", host=SERVICE)
        # The panel may come after the program; none does here: the window
        # comes back minimised once the wait for one is over, and was never
        # on screen before.
        self.wait_ui("window shown minimized")
        self.window = wait_until(self.any_window, what="the window")
        wait_until(self.minimised, what="the window, minimised")
        self.assertEqual(self.window_lines(), ["window hidden", "window mapped", "window shown minimized"])
        self.assertTrue(program.running())

    def test_the_menu_item_writes_and_removes_the_autostart_entry(self):
        self.launch_with_log()
        self.service.wait_report("page", host=SERVICE)
        entry = os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "autostart", "com.norvane.tessivo.desktop")

        def toggle():
            # F10 opens the application's menu; its second item starts at login.
            self.open_menu()
            self.menu_keys("Down", "Down", "Return")

        toggle()
        wait_until(lambda: os.path.exists(entry), what="the autostart entry")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)
        with open(entry) as f:
            self.assertIn('Exec="%s" --hidden\n' % os.path.realpath(PROGRAM), f.read())
        toggle()
        wait_until(lambda: not os.path.exists(entry), what="the entry to go")


    def test_start_at_login_is_refused_for_a_program_no_entry_would_run(self):
        # A copy of the program (its launcher and library) in a folder of its own.
        for folder, replaced in (("100%", False), ("remplacé", True)):
            with self.subTest(folder=folder):
                place = os.path.join(self.desktop.dir, folder)
                os.makedirs(place)
                for name in ("tessivo", "libtessivo-app.so"):
                    shutil.copy(os.path.join(BUILD, name), place)
                # An upgrade while it runs: the executable is replaced by a rename.
                self.ui_log = os.path.join(self.desktop.dir, "ui.log")
                program = self.launch(program=os.path.join(place, "tessivo"),
                                      env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))
                self.window = self.desktop.find_window()
                if replaced:
                    shutil.copy(os.path.join(place, "tessivo"), os.path.join(place, "tessivo.new"))
                    os.rename(os.path.join(place, "tessivo.new"), os.path.join(place, "tessivo"))
                self.service.wait_report("page", host=SERVICE)
                self.open_menu()
                self.menu_keys("Down", "Down", "Return")
                wait_until(lambda: "start at login:" in program.output(), what="the refusal")
                self.assertFalse(os.path.exists(os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "autostart",
                                                             "com.norvane.tessivo.desktop")))
                program.stop()

if __name__ == "__main__":
    main()
