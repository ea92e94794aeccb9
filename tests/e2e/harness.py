"""Real parts for end-to-end tests: an X server with a window manager, a
private D-Bus session bus, temporary XDG folders, the fake service, and the
program itself. Everything a test starts is ended by PID when it finishes.

Tests run inside a network namespace of their own (as root, `unshare -n`):
port 443 and the loopback addresses are the test's alone, and nothing leaves
the machine.

The parts live beside this module: processes.py (the build's paths, waiting,
processes ended by PID), desktop.py (the desktop a test runs on) and
stand_ins.py (the desktop's services on its bus). This module holds the tests'
base class and takes every name the tests use from those, so that tests and
the bench import from here alone.
"""

import json
import os
import shutil
import signal
import sys
import time
import unittest
import urllib.parse

# The parts and the fake service sit beside this module, whoever imports it.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop  # noqa: E402
from fake_service import FakeService, Response  # noqa: E402
from processes import (ARTIFACTS, BUILD, HERE, PROGRAM, ROOT, SLOW, TLS, Process, _Adopted,  # noqa: E402,F401
                       deadline, enter_private_network, free_display_number, has_render_node, wait_until)
from stand_ins import FakeTray, NotificationServer, SettingsPortal  # noqa: E402,F401

SERVICE = "service.localhost"
SECONDARY = "secondary.localhost"
SUBDOMAIN = "sub.service.localhost"
OTHER = "other.localhost"


def make_desktop(display, name, with_display=True):
    if display == "xvfb":
        return Desktop(name, with_display=with_display)
    if display in ("gnome-wayland", "gnome-xwayland"):
        from gnome import GnomeDesktop
        return GnomeDesktop(name, client="wayland" if display == "gnome-wayland" else "x11")
    if display == "plasma":
        from plasma import PlasmaDesktop
        return PlasmaDesktop(name)
    raise ValueError("unknown display " + repr(display))


class EndToEnd(unittest.TestCase):
    """A test with its own desktop and fake service; on failure it keeps a
    screenshot and the program's output under build/test/e2e-artifacts/."""

    with_display = True
    # The desktop the test runs on: "xvfb" (Xvfb + openbox, the program an X11
    # client), or headless GNOME Shell with the program a native Wayland
    # client ("gnome-wayland") or an X11 client of Xwayland ("gnome-xwayland"),
    # or headless KDE Plasma on X11 ("plasma").
    display = "xvfb"
    # A hard limit per test: past it the test fails and its clean-up still
    # ends every process it started.
    time_limit = 180
    # The tests of a class share one Xvfb desktop (its display, window manager
    # and bus; each test still gets fresh XDG folders and its own fake
    # service, and what it started is stopped after it): starting and ending
    # one costs about a second. A class whose tests change the desktop itself
    # sets this. GNOME desktops keep their session in the XDG folders: one per test.
    desktop_per_test = False
    _shared_desktop = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if cls.display == "xvfb" and not cls.desktop_per_test:
            cls._shared_desktop = make_desktop(cls.display, cls.__name__, cls.with_display)

    @classmethod
    def tearDownClass(cls):
        if cls._shared_desktop:
            cls._shared_desktop.close()
            cls._shared_desktop = None
        super().tearDownClass()

    def setUp(self):
        signal.signal(signal.SIGALRM, self._out_of_time)
        signal.alarm(int(self.time_limit * SLOW))
        self.addCleanup(signal.alarm, 0)
        if self._shared_desktop:
            self.desktop = self._shared_desktop
            self.desktop.begin_test()
            self.addCleanup(self.desktop.end_test)
        else:
            self.desktop = make_desktop(self.display, self.id(), self.with_display)
            self.addCleanup(self.desktop.close)
        self.service = FakeService(os.path.join(TLS, "cert.pem"), os.path.join(TLS, "key.pem")).start()
        self.addCleanup(self.service.stop)
        # Cleanups run last-in first-out: this one sees the desktop still up.
        self.addCleanup(self._keep_artifacts_on_failure)

    def _out_of_time(self, signum, frame):
        raise TimeoutError(f"{self.id()} ran past its {self.time_limit * SLOW:.0f} s limit")

    def _keep_artifacts_on_failure(self):
        # While a clean-up runs, unittest counts the clean-up's own outcome as
        # the outcome (Python 3.11): the result's record of errors and
        # failures tells whether the test failed.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = getattr(result, "errors", []) + getattr(result, "failures", [])
        if not any(test is self for test, _ in failed):
            return
        base = os.path.join(ARTIFACTS, self.id().split(".")[-1])
        if hasattr(self.desktop, "keep_artifacts"):
            self.desktop.keep_artifacts(base)
        else:
            self.desktop.screenshot(base + ".png")
            for process in self.desktop.processes:
                if isinstance(process, Process):
                    shutil.copy(process.log_path, base + "." + os.path.basename(process.log_path))
        print("artefacts kept under", base + ".*", file=sys.stderr)

    def launch(self, **kwargs):
        return self.desktop.launch(**kwargs)

    def launch_with_log(self, **env):
        """Starts the program with its window's log of what it shows (test
        builds write it: the menu's labels, the find bar's count, a question
        asked…); sets self.window."""
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        env.setdefault("TESSIVO_TEST_UI_LOG", self.ui_log)
        program = self.launch(env=self.desktop.env(**env))
        self.window = self.desktop.find_window()
        return program

    def ui(self):
        """The lines of the window's log so far."""
        try:
            with open(self.ui_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_ui(self, line, timeout=None, after=0):
        """Waits for `line` in the window's log, among its lines from the
        `after`-th on (ui_mark() taken before the action that writes it)."""
        return wait_until(lambda: line in self.ui()[after:], timeout=timeout,
                          what=f"{line!r} in the window ({self.ui()[-5:]})")

    def ui_mark(self):
        """Where the window's log is now, for wait_ui(…, after=)."""
        return len(self.ui())

    def key(self, *keys):
        """Keys pressed in the program's window, as a user would."""
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "key", "--clearmodifiers", *keys])

    def open_menu(self, *keys):
        """Opens the window's menus with F10 (the first menu), then `keys`
        (Right to the next menu…), each sent once the menu it is for is on
        screen and holds the keyboard, as the window's log says; returns the
        title of the menu open at the end. Needs launch_with_log()."""
        mark = self.ui_mark()
        self.key("F10")
        opened = self.wait_opened_menu(mark)
        for key in keys:
            mark = self.ui_mark()
            self.menu_keys(key)
            if key in ("Left", "Right"):
                opened = self.wait_opened_menu(mark)
        return opened

    def wait_opened_menu(self, after):
        line = wait_until(lambda: next((line for line in self.ui()[after:] if line.startswith("menu opened ")), None),
                          what=f"a menu to open ({self.ui()[-5:]})")
        return line[len("menu opened "):]

    def menu_keys(self, *keys):
        """Keys for the open menu, which holds the keyboard: sent without
        activating a window (that would close the menu), each once the one
        before it took effect: Up and Down once the window's log says an
        item was selected. Returns the item selected last."""
        selected = None
        for key in keys:
            mark = self.ui_mark()
            self.desktop.x(["xdotool", "key", "--clearmodifiers", key])
            if key in ("Up", "Down"):
                line = wait_until(
                    lambda: next((line for line in self.ui()[mark:] if line.startswith("menu item selected ")), None),
                    what=f"{key} to select an item of the menu ({self.ui()[-5:]})")
                selected = line[len("menu item selected "):]
        return selected

    def click(self, window, point, keys=()):
        """Clicks the page at `point` ({"x", "y"} in the page's own pixels),
        holding `keys` (xdotool names) down meanwhile."""
        x, y = self.desktop.page_to_screen(self.service, window, point)
        self.desktop.move_pointer(x, y)
        for key in keys:
            self.desktop.x(["xdotool", "keydown", key])
        self.desktop.x(["xdotool", "click", "1"])
        for key in keys:
            self.desktop.x(["xdotool", "keyup", key])

    def send_window_to(self, address):
        """The service's root page sends the window on to `address`."""
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>location.replace(%s)</script>" % json.dumps(address)))

    def send_window_to_scenario(self, scenario):
        """…to __test/notify.html running `scenario` (see that page)."""
        self.send_window_to("/__test/notify.html?scenario=" + urllib.parse.quote(json.dumps(scenario)))


class _TimedResult(unittest.TextTestResult):
    """Prints each test's time after the run, slowest first: where the
    suite's minutes go."""

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.__dict__.setdefault("times", []).append((time.monotonic() - self._started, test.id()))

    def printErrors(self):
        super().printErrors()
        for seconds, name in sorted(getattr(self, "times", []), reverse=True):
            self.stream.writeln(f"{seconds:6.1f} s  {name.split('.', 1)[-1]}")


def main():
    enter_private_network()
    unittest.main(module="__main__", verbosity=2,
                  testRunner=unittest.TextTestRunner(resultclass=_TimedResult, verbosity=2))
