"""A second kind of desktop for end-to-end tests: GNOME Shell, headless, on
Wayland with Xwayland beside it. The program runs either natively on Wayland
or as an X11 client of Xwayland, under the same shell.

Each test gets its own shell with a virtual monitor, a private session bus
(the shell's, which the program shares), a second private bus standing in for
the system bus (without one the shell's login manager fails and the shell
ends), and its settings in a key file under the test's XDG_CONFIG_HOME.

The shell answers questions through org.gnome.Shell.Eval, which it does only
in unsafe mode; a small user extension installed for the test turns that on.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from desktop import bus_config  # noqa: E402
from harness import (ARTIFACTS, BUILD, PROGRAM, SERVICE, Desktop, EndToEnd, Process, _Adopted, deadline,  # noqa: E402
                     wait_until)

ENTRY = "com.norvane.tessivo.desktop"
WAYLAND_DISPLAY = "wayland-tessivo"
MONITOR = (1600, 1000)

# The window a test opens to hold the focus: a plain GTK 3 window.
OTHER_WINDOW = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(480, 320)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""

UNSAFE_EXTENSION = """// Puts the shell in unsafe mode, where org.gnome.Shell.Eval answers.
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
"""

# The windows a user would see, with what a test asks of them.
WINDOWS_JS = """
(() => {
  const tracker = Shell.WindowTracker.get_default();
  return global.get_window_actors().map(a => a.meta_window)
    .filter(w => w.get_window_type() === Meta.WindowType.NORMAL)
    .map(w => {
      const frame = w.get_frame_rect();
      const app = tracker.get_window_app(w);
      return {
        id: String(w.get_stable_sequence()),
        title: w.get_title(),
        wayland: w.get_client_type() === Meta.WindowClientType.WAYLAND,
        minimized: w.minimized,
        focused: w.has_focus(),
        demands_attention: w.demands_attention,
        urgent: w.urgent,
        wm_class: w.get_wm_class(),
        app: app ? app.get_name() : null,
        app_id: app ? app.get_id() : null,
        frame: [frame.x, frame.y, frame.width, frame.height],
      };
    });
})()
"""

# The notifications in the shell's message tray, but for the shell's own
# ("System Information": running as root, unsafe mode, no screen lock).
NOTIFICATIONS_JS = """
Main.messageTray.getSources()
  .filter(s => !(s instanceof imports.ui.messageTray.SystemNotificationSource))
  .flatMap(s => s.notifications.map(n => ({source: s.title, title: n.title, body: n.bannerBodyText})))
"""


def shell_major_version():
    out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, check=True).stdout
    return re.search(r"(\d+)", out).group(1)


class ShellError(RuntimeError):
    pass


class GnomeDesktop(Desktop):
    """Headless GNOME Shell for one test. `client` is "wayland" (the program
    a native Wayland client) or "x11" (an X11 client of Xwayland)."""

    def __init__(self, name, client="wayland"):
        if client not in ("wayland", "x11"):
            raise ValueError("client must be wayland or x11")
        self.client = client
        self.shell = None
        self.system_bus_address = None
        self.x_display = None
        self.xauthority = None
        self._connection = None
        # The XDG folders and the session bus; no X server of our own.
        super().__init__(name, with_display=False)
        try:
            self._install_program_entry()
            self._write_settings()
            self._install_unsafe_extension()
            self.system_bus_address = self._start_bus_daemon("system")
            self._start_shell()
        except BaseException:
            self._keep_logs(os.path.join(ARTIFACTS, name.split(".")[-1]))
            self.close()
            raise

    # --- parts -----------------------------------------------------------
    def _base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "GSETTINGS_BACKEND": "keyfile",
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "NO_AT_BRIDGE": "1",
        }
        env.update(self.xdg)
        return env

    def _start_bus(self):
        # The session bus, able to start the shell's notification service
        # (org.freedesktop.Notifications is owned by a helper of the shell that
        # the shell starts through the bus).
        services = os.path.join(self.dir, "bus-services")
        os.makedirs(services)
        with open(os.path.join(services, "org.gnome.Shell.Notifications.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.gnome.Shell.Notifications\n"
                    "Exec=/usr/bin/gjs /usr/share/gnome-shell/org.gnome.Shell.Notifications\n")
        self.bus_address = self._start_bus_daemon("session", services)

    def _start_bus_daemon(self, name, services=None):
        config = os.path.join(self.dir, name + "-bus.conf")
        with open(config, "w") as f:
            f.write(bus_config(self.dir, services))
        # Services the bus starts get its environment: the test's folders.
        popen = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                 env=self._base_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.processes.append(_Adopted(popen))
        address = popen.stdout.readline().decode().strip()
        if not address:
            raise ShellError(f"the {name} bus did not start")
        return address

    def _install_program_entry(self):
        """The program's desktop entry, as installed, pointing at the program
        under test. The shell reads entries when it starts: this comes first."""
        source = os.path.join(BUILD, "packaging", ENTRY)
        applications = os.path.join(self.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(source) as f:
            lines = f.read().splitlines()
        lines = [("Exec=" + PROGRAM if line.startswith("Exec=") else line) for line in lines]
        with open(os.path.join(applications, ENTRY), "w") as f:
            f.write("\n".join(lines) + "\n")

    def _write_settings(self):
        folder = os.path.join(self.xdg["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(folder)
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\n"
                    "enabled-extensions=['unsafe@harness']\n"
                    "welcome-dialog-last-shown-version='99'\n"
                    "[org/gnome/desktop/interface]\n"
                    "enable-animations=false\n"
                    "[org/gnome/desktop/session]\n"
                    "idle-delay=uint32 0\n")

    def _install_unsafe_extension(self):
        folder = os.path.join(self.xdg["XDG_DATA_HOME"], "gnome-shell", "extensions", "unsafe@harness")
        os.makedirs(folder)
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            json.dump({"uuid": "unsafe@harness", "name": "unsafe",
                       "description": "Lets the end-to-end tests ask the shell questions",
                       "shell-version": [shell_major_version()]}, f)
        with open(os.path.join(folder, "extension.js"), "w") as f:
            f.write(UNSAFE_EXTENSION)

    def _start_shell(self):
        env = self._base_env()
        env.update(DBUS_SESSION_BUS_ADDRESS=self.bus_address, DBUS_SYSTEM_BUS_ADDRESS=self.system_bus_address)
        width, height = MONITOR
        self.shell = self._spawn(["gnome-shell", "--headless", "--wayland", "--wayland-display", WAYLAND_DISPLAY,
                                  "--virtual-monitor", f"{width}x{height}"], "gnome-shell", env)

        def ready():
            if not self.shell.running():
                raise ShellError("GNOME Shell ended while starting:\n" + self.shell.output()[-3000:])
            return self._eval_raw("Main.layoutManager._startingUp === false", timeout_ms=2000) == (True, "true")

        wait_until(ready, timeout=60, interval=0.2, what="GNOME Shell to start")
        # It starts in the overview, which is modal: the desktop as a user
        # finds it once they close it.
        self.eval("Main.overview.hide()")
        wait_until(lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"),
                   what="the overview to close")
        # The shell has its notification service started through the bus.
        wait_until(lambda: self._name_has_owner("org.freedesktop.Notifications"),
                   what="the shell's notification service (gjs)")
        self.x_display = self.eval("GLib.getenv('DISPLAY')")
        self.xauthority = self.eval("GLib.getenv('XAUTHORITY')")
        if not self.x_display:
            raise ShellError("GNOME Shell started no Xwayland")
        wait_until(lambda: self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).returncode == 0,
                   what="Xwayland")

    # --- the shell -------------------------------------------------------
    def _bus(self):
        if self._connection is None:
            self._connection = Gio.DBusConnection.new_for_address_sync(
                self.bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
        return self._connection

    def _call(self, interface, path, method, args, reply, timeout_ms):
        return self._bus().call_sync("org.gnome.Shell", path, interface, method, args, GLib.VariantType(reply),
                                     Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None).unpack()

    def _name_has_owner(self, name):
        return self._bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                     Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def _eval_raw(self, js, timeout_ms=10000):
        try:
            return self._call("org.gnome.Shell", "/org/gnome/Shell", "Eval", GLib.Variant("(s)", (js,)), "(bs)",
                              timeout_ms)
        except GLib.Error:
            return None

    def eval(self, js):
        """Runs JavaScript in the shell; its value, read from JSON (None for
        undefined). A script that throws raises ShellError."""
        answer = self._eval_raw(js)
        if answer is None:
            raise ShellError("GNOME Shell does not answer")
        ok, value = answer
        if not ok:
            raise ShellError(f"{value}\nin: {js.strip()}")
        return json.loads(value) if value else None

    def windows(self):
        return self.eval(WINDOWS_JS)

    def window(self, title):
        found = [w for w in self.windows() if w["title"] == title]
        if len(found) != 1:
            raise ShellError(f"{len(found)} windows titled {title!r}: {self.windows()}")
        return found[0]

    def focus_window_title(self):
        return self.eval("global.display.focus_window ? global.display.focus_window.get_title() : null")

    def _window_js(self, title):
        return ("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === %s && "
                "w.get_window_type() === Meta.WindowType.NORMAL)[0]" % json.dumps(title))

    def activate(self, title):
        """Brings a window forward as a click on it in the overview or the
        dash would."""
        self.eval("Main.activateWindow(%s, global.display.get_current_time_roundtrip())" % self._window_js(title))
        wait_until(lambda: self.focus_window_title() == title, what=repr(title) + " to have the focus")

    def minimize(self, title):
        self.eval(self._window_js(title) + ".minimize()")
        wait_until(lambda: self.window(title)["minimized"], what=repr(title) + " to be minimised")

    def activation_token(self):
        """A token as the shell's launcher makes one for a program it starts
        (XDG_ACTIVATION_TOKEN / DESKTOP_STARTUP_ID of the launch)."""
        return self.eval(
            "global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)"
            ".get_startup_notify_id(Gio.AppInfo.create_from_commandline('/bin/true', 'harness', "
            "Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION), [])")

    def notifications(self):
        """The notifications in the message tray, but for the shell's own."""
        return self.eval(NOTIFICATIONS_JS)

    def click_notification(self, title):
        """Activates the notification titled `title`, as a click on its body
        in the banner or the message list does."""
        clicked = self.eval(
            "(() => { const n = Main.messageTray.getSources().flatMap(s => s.notifications)"
            ".find(n => n.title === %s); if (!n) return false; n.activate(); return true; })()" % json.dumps(title))
        if not clicked:
            raise ShellError(f"no notification titled {title!r}: {self.notifications()}")

    def open_other_window(self, title="Autre"):
        """A plain GTK window of another program, natively on Wayland, given
        the focus: the one a user was working in."""
        env = self.env(GDK_BACKEND="wayland")
        process = self._spawn(["/usr/bin/python3", "-c", OTHER_WINDOW, title], "other-window", env)
        self.find_window(title)
        self.activate(title)
        return process

    # --- the interface of Desktop ----------------------------------------
    def env(self, **extra):
        env = self._base_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.shell is not None:
            env["WAYLAND_DISPLAY"] = WAYLAND_DISPLAY
            if self.x_display:
                env["DISPLAY"] = self.x_display
                env["XAUTHORITY"] = self.xauthority
            env["GDK_BACKEND"] = self.client
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def start_notification_server(self, *options):
        raise ShellError("GNOME Shell is the notification server on this desktop")

    def find_window(self, title="Tessivo", timeout=30.0):
        """The id of the shown window titled `title`, once there is one."""
        def search():
            if not self.shell.running():
                raise ShellError("GNOME Shell ended")
            found = [w for w in self.windows() if w["title"] == title and not w["minimized"]]
            return found[0]["id"] if found else None

        return wait_until(search, timeout, what="the window " + repr(title))

    def screenshot(self, path):
        """The whole screen, as the shell shows it."""
        if self.shell is None or not self.shell.running():
            return path
        try:
            self._call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "Screenshot",
                       GLib.Variant("(bbs)", (False, False, os.path.abspath(path))), "(bs)", 20000)
        except GLib.Error as error:
            print("no screenshot:", error.message, file=sys.stderr)
        return path

    def window_colour(self, window, near_bottom=True):
        """The colour ("#rrggbb") the window titled `window` shows inside its
        page: near its bottom-left corner, or in the middle."""
        x0, y0, width, height = self.window(window)["frame"]
        x, y = (x0 + 40, y0 + height - 40) if near_bottom else (x0 + width // 2, y0 + height - 100)
        shot = self.screenshot(os.path.join(self.dir, "colour.png"))
        out = subprocess.run(["/usr/bin/convert", shot, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return "#" + out[:6].lower()

    def keep_artifacts(self, base):
        """On failure: the screen, the logs, and the windows and notifications
        as the shell saw them."""
        self.screenshot(base + ".png")
        try:
            with open(base + ".shell-state.json", "w") as f:
                json.dump({"windows": self.windows(), "notifications": self.notifications(),
                           "focus": self.focus_window_title()}, f, indent=1, ensure_ascii=False)
        except (ShellError, OSError) as error:
            print("no shell state:", error, file=sys.stderr)
        self._keep_logs(base)

    def _keep_logs(self, base):
        os.makedirs(ARTIFACTS, exist_ok=True)
        for process in self.processes:
            if isinstance(process, Process) and os.path.exists(process.log_path):
                shutil.copy(process.log_path, base + "." + os.path.basename(process.log_path))

    def close(self):
        if self._connection is not None:
            self._connection.close_sync(None)
            self._connection = None
        # The programs and the shell first, then what the buses started
        # (while the buses live to reap it), then the buses.
        buses = [p for p in self.processes if isinstance(p, _Adopted)]
        for process in reversed(self.processes):
            if process not in buses:
                process.stop()
        self._end_strays(spare={bus.pid for bus in buses})
        for bus in reversed(buses):
            bus.stop()
        self.processes = []
        self._end_strays()
        self._remove_x_locks()
        super().close()

    def _end_strays(self, spare=()):
        """Anything still running with this test's folders in its environment
        (services the buses or the shell started) is ended by PID."""
        mark = ("XDG_RUNTIME_DIR=" + self.xdg["XDG_RUNTIME_DIR"]).encode()
        for _ in range(3):
            strays = []
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == os.getpid() or int(entry) in spare:
                    continue
                try:
                    with open(f"/proc/{entry}/environ", "rb") as f:
                        if mark in f.read().split(b"\0"):
                            strays.append(int(entry))
                except OSError:
                    pass
            if not strays:
                return
            for pid in strays:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            wait_until(lambda: all(self._gone(pid) for pid in strays), interval=0.02, what="the strays to end")

    @staticmethod
    def _gone(pid):
        """Ended: no such process, or one that only waits to be reaped."""
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except (OSError, IndexError):
            return True

    def _remove_x_locks(self):
        """Xwayland's lock files and sockets in /tmp, if the shell was ended
        before it could remove them."""
        if self.shell is None:
            return
        for name in os.listdir("/tmp"):
            match = re.fullmatch(r"\.X(\d+)-lock", name)
            if not match:
                continue
            try:
                with open(os.path.join("/tmp", name)) as f:
                    owner = int(f.read().strip())
            except (OSError, ValueError):
                continue
            if owner == self.shell.pid:
                for path in (os.path.join("/tmp", name), f"/tmp/.X11-unix/X{match.group(1)}"):
                    try:
                        os.unlink(path)
                    except OSError:
                        pass


class GnomeEndToEnd(EndToEnd):
    """What the tests on GNOME Shell share; a test class names its display
    ("gnome-wayland" or "gnome-xwayland")."""

    display = "gnome-wayland"

    def start(self):
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        self.program = self.launch(env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))
        self.desktop.find_window("Tessivo")
        return self.service.wait_report("load", host=SERVICE)

    def second_launch(self, **env):
        result = subprocess.run([PROGRAM], env=self.desktop.env(**env), capture_output=True, timeout=deadline(30))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def wait_in_front(self, title="Tessivo"):
        def in_front():
            window = self.desktop.window(title)
            return window["focused"] and not window["minimized"]

        wait_until(in_front, what=repr(title) + " in front")

    def wait_notification(self, title):
        return wait_until(lambda: [n for n in self.desktop.notifications() if n["title"] == title],
                          what="the notification " + repr(title))[0]
