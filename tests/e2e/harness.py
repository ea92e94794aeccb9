"""Real parts for end-to-end tests: an X server with a window manager, a
private D-Bus session bus, temporary XDG folders, the fake service, and the
program itself. Everything a test starts is ended by PID when it finishes.

Tests run inside a network namespace of their own (as root, `unshare -n`):
port 443 and the loopback addresses are the test's alone, and nothing leaves
the machine.
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("TESSIVO_BUILD_DIR", os.path.join(ROOT, "build", "test"))
PROGRAM = os.path.join(BUILD, "tessivo")
TLS = os.environ.get("TESSIVO_TLS_DIR", os.path.join(ROOT, "build", "tls"))
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")

sys.path.insert(0, HERE)
from fake_service import FakeService, Response  # noqa: E402

SERVICE = "service.localhost"
SECONDARY = "secondary.localhost"
SUBDOMAIN = "sub.service.localhost"
OTHER = "other.localhost"


def enter_private_network():
    """Re-executes this test in network and mount namespaces of its own, once:
    its ports and any mount it makes are its alone."""
    if os.environ.get("TESSIVO_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, TESSIVO_E2E_NETNS="1")
    os.execvpe("unshare", ["unshare", "-n", "-m", "--propagation", "private", "--", sys.executable] + sys.argv, env)


def has_render_node():
    """Whether a GPU render node can be opened: without one the program
    paints on the CPU."""
    try:
        return any(name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
                   for name in os.listdir("/dev/dri"))
    except OSError:
        return False


def free_display_number():
    """A display number far from the usual ones, with no lock file or socket."""
    while True:
        number = random.randrange(200, 2000)
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number


def wait_until(predicate, timeout=20.0, interval=0.1, what="a condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


class Process:
    """A started program; its whole process group is ended at clean-up."""

    def __init__(self, args, env, log_path, stdin=subprocess.DEVNULL):
        self.args = args
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self.popen = subprocess.Popen(args, env=env, stdin=stdin, stdout=self._log, stderr=subprocess.STDOUT,
                                      start_new_session=True)
        self.pid = self.popen.pid

    def wait(self, timeout):
        return self.popen.wait(timeout=timeout)

    def running(self):
        return self.popen.poll() is None

    def output(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.popen.poll() is None:
            for sig, grace in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.popen.wait(timeout=grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
        # Helpers of the program (the engine's web and network processes) may
        # outlive it in its process group for a moment.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self._log.close()


class Desktop:
    """Xvfb + openbox + a private session bus + XDG folders, for one test."""

    def __init__(self, name, with_display=True):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="tessivo-e2e-")
        # The desktop's own folder; `dir` is the current test's when tests share it.
        self.root = self.dir
        self.processes = []
        self._kept = 0
        self.display = None
        self.bus_address = None
        self._make_xdg()
        self._start_bus()
        if with_display:
            self._start_display()

    def _make_xdg(self):
        self.xdg = {}
        for var, sub in (("XDG_RUNTIME_DIR", "runtime"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_STATE_HOME", "state"),
                         ("XDG_CONFIG_HOME", "config"), ("HOME", "home")):
            path = os.path.join(self.dir, sub)
            os.makedirs(path, mode=0o700)
            self.xdg[var] = path

    def begin_test(self):
        """The next test on this desktop: its display, window manager and bus
        stay; the test gets a folder and XDG folders of its own, and what it
        starts ends with it (end_test)."""
        self._kept = len(self.processes)
        self.dir = tempfile.mkdtemp(prefix="test-", dir=self.root)
        self._make_xdg()
        self.__dict__.pop("_page_offset", None)

    def end_test(self):
        for process in reversed(self.processes[self._kept:]):
            process.stop()
        del self.processes[self._kept:]
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = self.root

    # --- parts -----------------------------------------------------------
    def _spawn(self, args, name, env=None):
        process = Process(args, env or self.env(), os.path.join(self.dir, name + ".log"))
        self.processes.append(process)
        return process

    def _start_display(self):
        # A display number of our own choosing, not -displayfd: an Xvfb in
        # another network namespace takes any number for free (abstract
        # sockets belong to the namespace), unlinks the socket of the server
        # that holds it, and leaves that server unreachable for new clients.
        log = os.path.join(self.dir, "xvfb.log")
        for attempt in range(20):
            number = free_display_number()
            with open(log, "ab") as out:
                popen = subprocess.Popen(
                    ["Xvfb", ":%d" % number, "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"],
                    stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
            socket = "/tmp/.X11-unix/X%d" % number
            try:
                wait_until(lambda: os.path.exists(socket) or popen.poll() is not None, timeout=20,
                           interval=0.02, what="Xvfb")
            except TimeoutError:
                popen.kill()
                raise
            if popen.poll() is None:
                break
            popen.wait()  # another server took the number first
        else:
            raise RuntimeError("Xvfb did not start; see " + log)
        self.display = ":%d" % number
        self.processes.append(_Adopted(popen))
        self.window_manager = self._spawn(["openbox", "--sm-disable"], "openbox")
        wait_until(lambda: self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).returncode == 0
                   and "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
                   what="the window manager")

    def _start_bus(self):
        config = os.path.join(self.dir, "bus.conf")
        services = os.path.join(self.dir, "bus-services")
        os.makedirs(services)
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <!-- The limits of a desktop's session bus (Debian's session.conf). -->
  <limit name="max_replies_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        popen = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        self.bus_address = popen.stdout.readline().decode().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")
        self.processes.append(_Adopted(popen))

    # --- use -------------------------------------------------------------
    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        }
        env.update(self.xdg)
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def x(self, args, check=True, timeout=20):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result

    def install_url_recorder(self, mime_types=()):
        """Makes a recording script the default application for http, https,
        mailto and tel addresses (and files of `mime_types`); returns a
        function that reads what it got."""
        log = os.path.join(self.dir, "handed-off.txt")
        script = os.path.join(self.dir, "record-url")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$1" >> ' + log + "\n")
        os.chmod(script, 0o755)
        applications = os.path.join(self.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        types = [f"x-scheme-handler/{s}" for s in ("http", "https", "mailto", "tel")] + list(mime_types)
        with open(os.path.join(applications, "tessivo-test-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType=" + "".join(f"{t};" for t in types) + "\n")
        with open(os.path.join(self.xdg["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=tessivo-test-recorder.desktop\n" for t in types))

        def handed_off():
            try:
                with open(log) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        return handed_off

    def start_notification_server(self, *options):
        """The fake notification server on this desktop's bus."""
        return NotificationServer(self, options)

    def start_settings_portal(self, *options):
        """The stand-in Settings portal on this desktop's bus (the desktop's
        light or dark style)."""
        return SettingsPortal(self, options)

    def start_stand_in(self, script, *args):
        """A stand-in service (a script of tests/support/ that prints "ready"
        once it is on the bus), ended with the desktop."""
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", script), *args],
                                   env=self.env(), stdout=subprocess.PIPE, start_new_session=True)
        self.processes.append(_Adopted(process))
        if process.stdout.readline().strip() != b"ready":
            raise RuntimeError(script + " did not start")
        return process

    def call(self, destination, path, method, *args):
        """A D-Bus method call on this desktop's bus (method: interface.name)."""
        subprocess.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method,
                        *map(str, args)], env=self.env(), check=True, capture_output=True, timeout=10)

    def start_accessibility_bus(self):
        """at-spi's bus, which this desktop's bus does not start by itself;
        a program started with the toolkit's bridge on (NO_AT_BRIDGE unset)
        shows itself there."""
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(_Adopted(launcher))
        wait_until(lambda: subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                                          env=self.env(), capture_output=True, timeout=10).returncode == 0,
                   what="the accessibility bus")

    def accessibility_tree(self):
        """Every application on the accessibility bus, as
        tests/support/accessibility_tree.py reads it."""
        out = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "accessibility_tree.py")],
                             env=self.env(), capture_output=True, text=True, timeout=60, check=True).stdout
        return json.loads(out)

    def launch(self, program=PROGRAM, args=(), env=None, name="tessivo"):
        return self._spawn([program, *args], name + "-" + str(len(self.processes)), env or self.env())

    def descendants(self, pid):
        """Every process below `pid`, whatever session its children moved to."""
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                    children.setdefault(parent, []).append(int(entry))
                except (OSError, IndexError, ValueError):
                    pass
        found, todo = [], [pid]
        while todo:
            for child in children.get(todo.pop(), []):
                found.append(child)
                todo.append(child)
        return found

    def web_processes(self, program):
        pids = []
        for pid in self.descendants(program.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"WebKitWebProcess" in f.read().split(b"\0")[0]:
                        pids.append(pid)
            except OSError:
                pass
        return pids

    def find_window(self, title="Tessivo", timeout=30.0):
        def search():
            result = self.x(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], check=False)
            ids = result.stdout.split()
            return ids[0] if result.returncode == 0 and ids else None

        return wait_until(search, timeout, what="the window " + repr(title))

    def page_to_screen(self, service, window, point):
        """Screen coordinates of a point of the page shown in `window`. The
        page's own report of the first mouse move over it gives its place."""
        if not hasattr(self, "_page_offset"):
            geometry = self.x(["xdotool", "getwindowgeometry", "--shell", window]).stdout
            values = dict(line.split("=") for line in geometry.split())
            since = time.time()
            x, y = int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2
            for dx in (0, 7):
                self.x(["xdotool", "mousemove", "--sync", str(x + dx), str(y + dx)])
            offset = service.wait_report("pointer", since=since)
            self._page_offset = (offset["dx"], offset["dy"])
        return point["x"] + self._page_offset[0], point["y"] + self._page_offset[1]

    def window_property(self, window, name):
        return self.x(["xprop", "-id", window, name]).stdout.strip()

    def window_colour(self, window, near_bottom=True):
        """The colour ("#rrggbb") the window shows inside its page: near its
        bottom-left corner, away from text in the middle, or in the middle."""
        geometry = dict(line.split("=") for line in self.x(["xdotool", "getwindowgeometry", "--shell", window]).stdout.split())
        x0, y0, width, height = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        x, y = (x0 + 40, y0 + height - 40) if near_bottom else (x0 + width // 2, y0 + height - 100)
        shot = self.screenshot(os.path.join(self.dir, "colour.png"))
        out = subprocess.run(["/usr/bin/convert", shot, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return "#" + out[:6].lower()

    def colour_in_window(self, window, x, y):
        """The colour ("#rrggbb") of the point (x, y) of the window's own
        content, from its top-left corner (a negative x: from its right)."""
        if x < 0:
            x += int(dict(line.split("=") for line in self.x(["xdotool", "getwindowgeometry", "--shell", window])
                          .stdout.split())["WIDTH"])
        shot = os.path.join(self.dir, "window.png")
        self.x(["import", "-window", window, shot], timeout=30)
        out = subprocess.run(["/usr/bin/convert", shot, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return "#" + out[:6].lower()

    def screenshot(self, path):
        if self.display:
            self.x(["import", "-window", "root", "-display", self.display, path], check=False, timeout=30)
        return path

    def close(self):
        for process in reversed(self.processes):
            process.stop()
        self.processes = []
        shutil.rmtree(self.root, ignore_errors=True)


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

    def wait_calls(self, count, timeout=20):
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

    def item(self, timeout=20):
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
                       env=self.desktop.env(), check=True, capture_output=True, timeout=10)


class _Adopted:
    """A daemon started with Popen directly, ended like the others."""

    def __init__(self, popen):
        self.popen = popen
        self.pid = popen.pid

    def stop(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
                self.popen.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.popen.wait(timeout=3)
            except ProcessLookupError:
                pass
        if self.popen.stdout:
            self.popen.stdout.close()


def make_desktop(display, name, with_display=True):
    if display == "xvfb":
        return Desktop(name, with_display=with_display)
    if display in ("gnome-wayland", "gnome-xwayland"):
        from gnome import GnomeDesktop
        return GnomeDesktop(name, client="wayland" if display == "gnome-wayland" else "x11")
    raise ValueError("unknown display " + repr(display))


class EndToEnd(unittest.TestCase):
    """A test with its own desktop and fake service; on failure it keeps a
    screenshot and the program's output under build/test/e2e-artifacts/."""

    with_display = True
    # The desktop the test runs on: "xvfb" (Xvfb + openbox, the program an X11
    # client), or headless GNOME Shell with the program a native Wayland
    # client ("gnome-wayland") or an X11 client of Xwayland ("gnome-xwayland").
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
        signal.alarm(self.time_limit)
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
        raise TimeoutError(f"{self.id()} ran past its {self.time_limit} s limit")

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

    def wait_ui(self, line, timeout=10):
        return wait_until(lambda: line in self.ui(), timeout=timeout, what=f"{line!r} in the window ({self.ui()[-5:]})")

    def key(self, *keys):
        """Keys pressed in the program's window, as a user would."""
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "key", "--clearmodifiers", *keys])

    def click(self, window, point, keys=()):
        """Clicks the page at `point` ({"x", "y"} in the page's own pixels),
        holding `keys` (xdotool names) down meanwhile."""
        x, y = self.desktop.page_to_screen(self.service, window, point)
        self.desktop.x(["xdotool", "mousemove", "--sync", str(x), str(y)])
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


def main():
    enter_private_network()
    unittest.main(module="__main__", verbosity=2)
