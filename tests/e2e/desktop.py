"""The desktop a test runs on: Xvfb and openbox, a private session bus,
temporary XDG folders, and what a test asks of them (starting the program,
finding its window, reading its colours, stand-ins on the bus).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from processes import ARTIFACTS, PROGRAM, ROOT, Process, _Adopted, deadline, free_display_number, wait_until
from stand_ins import NotificationServer, SettingsPortal


def bus_config(folder, services=None):
    """A session bus's configuration: listening in `folder`, starting the
    services described in `services` (none if None), with the limits of a
    desktop's session bus (Debian's session.conf)."""
    service_dir = f"<servicedir>{services}</servicedir>" if services else ""
    return f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  {service_dir}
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
"""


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
                wait_until(lambda: os.path.exists(socket) or popen.poll() is not None, interval=0.02, what="Xvfb")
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
        self._start_desktop()

    def _start_desktop(self):
        """What runs on the display once it is up: a window manager."""
        self.window_manager = self._spawn(["openbox", "--sm-disable"], "openbox")
        wait_until(lambda: self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).returncode == 0
                   and "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
                   what="the window manager")

    def _start_bus(self):
        config = os.path.join(self.dir, "bus.conf")
        services = os.path.join(self.dir, "bus-services")
        os.makedirs(services)
        with open(config, "w") as f:
            f.write(bus_config(self.dir, services))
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
            # The system's bus too is the test's own: logind and the rest are
            # stand-ins or nothing, never the machine's.
            "DBUS_SYSTEM_BUS_ADDRESS": self.bus_address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        }
        env.update(self.xdg)
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def x(self, args, check=True, timeout=None):
        started = time.monotonic()
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=deadline(timeout))
        # xdotool's --sync waits 15 s for what never comes (a window that
        # cannot take the focus, a pointer already there): said, since it
        # costs the suite minutes without failing anything.
        if time.monotonic() - started > 5:
            print(f"slow desktop call ({time.monotonic() - started:.0f} s): {args}", file=sys.stderr, flush=True)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result

    def install_url_recorder(self, mime_types=()):
        """Makes a recording script the default application for http, https,
        mailto and tel addresses (and files of `mime_types`); returns a
        function that reads what it got."""
        log = os.path.join(self.dir, "handed-off.txt")
        self._marked = os.path.join(self.dir, "handed-off-marked.txt")
        script = os.path.join(self.dir, "record-url")
        with open(script, "w") as f:
            # What it got, and, apart, what came with the program's mark.
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$1" >> ' + log + "\n"
                    '[ -n "${TESSIVO_HANDED_OFF+x}" ] && printf \'%s\\n\' "$1" >> ' + self._marked + "\nexit 0\n")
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

    def marked_hand_offs(self):
        """What the recording application got with the program's mark in
        its environment (see install_url_recorder)."""
        try:
            with open(self._marked) as f:
                return f.read().splitlines()
        except (AttributeError, FileNotFoundError):
            return []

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
                        *map(str, args)], env=self.env(), check=True, capture_output=True, timeout=deadline())

    def start_accessibility_bus(self):
        """at-spi's bus, which this desktop's bus does not start by itself;
        a program started with the toolkit's bridge on (NO_AT_BRIDGE unset)
        shows itself there."""
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(_Adopted(launcher))
        wait_until(lambda: subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                                          env=self.env(), capture_output=True, timeout=deadline()).returncode == 0,
                   what="the accessibility bus")

    def accessibility_tree(self):
        """Every application on the accessibility bus, as
        tests/support/accessibility_tree.py reads it."""
        out = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "accessibility_tree.py")],
                             env=self.env(), capture_output=True, text=True, timeout=deadline(60), check=True).stdout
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

    def find_window(self, title="Tessivo", timeout=30):
        def search():
            result = self.x(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], check=False)
            ids = result.stdout.split()
            return ids[0] if result.returncode == 0 and ids else None

        return wait_until(search, timeout, what="the window " + repr(title))

    def move_pointer(self, x, y, *then):
        """Moves the pointer to (x, y), then runs xdotool's commands `then`
        ("click", "1"…). xdotool's --sync waits for a move that never comes,
        15 s, when the pointer is there already."""
        where = dict(line.split("=") for line in self.x(["xdotool", "getmouselocation", "--shell"]).stdout.split())
        move = [] if (int(where["X"]), int(where["Y"])) == (x, y) else ["mousemove", "--sync", str(x), str(y)]
        if move or then:
            self.x(["xdotool", *move, *then])

    def page_to_screen(self, service, window, point):
        """Screen coordinates of a point of the page shown in `window`. The
        page's own report of the first mouse move over it gives its place."""
        if not hasattr(self, "_page_offset"):
            geometry = self.x(["xdotool", "getwindowgeometry", "--shell", window]).stdout
            values = dict(line.split("=") for line in geometry.split())
            since = time.time()
            x, y = int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2
            for dx in (0, 7):
                self.move_pointer(x + dx, y + dx)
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
