"""One running instance: later launches hand over to it and end, and it
brings its window forward."""

import os
import socket
import subprocess
import time

from harness import PROGRAM, SERVICE, EndToEnd, deadline, main, wait_until

SOCKET_NAME = "com_norvane_tessivo_si.sock"


class SingleInstanceTest(EndToEnd):
    def start(self):
        self.program = self.launch()
        self.window = self.desktop.find_window()
        self.service.wait_report("load", host=SERVICE)
        self.socket_path = os.path.join(self.desktop.xdg["XDG_RUNTIME_DIR"], SOCKET_NAME)

    def minimise(self):
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        wait_until(self.hidden, what="the window to be minimised")

    def hidden(self):
        return "_NET_WM_STATE_HIDDEN" in self.desktop.window_property(self.window, "_NET_WM_STATE")

    def active(self):
        active = self.desktop.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout.split()[-1]
        return int(active, 16) == int(self.window)

    def second_launch(self, env=None, args=()):
        started = time.monotonic()
        result = subprocess.run([PROGRAM, *args], env=env or self.desktop.env(), capture_output=True,
                                timeout=deadline(30))
        return result, time.monotonic() - started

    def assert_brought_forward(self):
        wait_until(lambda: not self.hidden() and self.active(), what="the window to come forward")

    def assert_stays_minimised(self, seconds=1.5):
        # A quiet period, not a wait: the window, which must stay where it
        # is, would have come forward in it.
        time.sleep(seconds)
        self.assertTrue(self.hidden())

    def windows(self):
        result = self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$"], check=False)
        return result.stdout.split()

    def install_entry(self, file_name, name, program, schemes):
        """A desktop entry running `program` with a link, found by the
        desktop's database and made the default for https, as a user may."""
        applications = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, file_name), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%u\nMimeType=%s\n"
                    % (name, program, "".join("x-scheme-handler/%s;" % s for s in schemes)))
        subprocess.run(["update-desktop-database", applications], check=True, timeout=deadline(30))
        mimeapps = os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "mimeapps.list")
        with open(mimeapps) as f:
            defaults = f.read()
        with open(mimeapps, "w") as f:
            f.write(defaults.replace("x-scheme-handler/https=tessivo-test-recorder.desktop",
                                     "x-scheme-handler/https=" + file_name))

    def install_own_entry(self):
        """Tessivo's desktop entry in the desktop's database, as installed,
        and made the default for https too, as a user may."""
        self.install_entry("com.norvane.tessivo.desktop", "Tessivo", PROGRAM, ("tessivo", "https"))

    def test_addresses_from_the_desktop_open_in_the_window_or_leave_it(self):
        handed_off = self.desktop.install_url_recorder()
        self.install_own_entry()
        # A first launch with an address starts there.
        self.program = self.launch(args=("tessivo://factures/2026?x=1",))
        self.window = self.desktop.find_window()
        wait_until(lambda: self.service.requests_to(SERVICE, "/factures/2026"), what="the first page")
        self.assertEqual(self.service.requests_to(SERVICE, "/"), [])

        # (arguments, path the window loads or None, addresses handed off)
        cases = [
            (["https://service.localhost/a/b?c=1#d"], "/a/b", []),
            (["http://service.localhost/plain"], "/plain", []),
            (["tessivo://localhost/x"], "/localhost/x", []),
            (["https://other.localhost/page"], None, ["https://other.localhost/page"]),
            (["mailto:someone@example.com"], None, ["mailto:someone@example.com"]),
            (["javascript:alert(1)"], None, []),
            (["file:///etc/passwd", "data:text/html,x", "./report.pdf"], None, []),
        ]
        for arguments, path, leaving in cases:
            with self.subTest(arguments):
                self.minimise()
                before = len(handed_off())
                result, _ = self.second_launch(args=arguments)
                self.assertEqual(result.returncode, 0)
                if path:
                    wait_until(lambda: self.service.requests_to(SERVICE, path), what=path)
                # A link handed on leaves the window where it is; any other
                # launch brings it forward, as a plain one does.
                if leaving:
                    self.assert_stays_minimised()
                else:
                    self.assert_brought_forward()
                self.assertEqual(handed_off()[before:], leaving)
        # Each argument left alone is one line of the running program's error output.
        self.assertEqual(self.program.output().count("tessivo: ignored argument"), 4)

        # The desktop's own way: a tessivo: link opened through the database.
        self.minimise()
        subprocess.run(["gio", "open", "tessivo://depuis/gio"], env=self.desktop.env(), check=True, timeout=deadline(30))
        wait_until(lambda: self.service.requests_to(SERVICE, "/depuis/gio"), what="the link from gio")
        self.assert_brought_forward()

    def install_wrapper_entry(self):
        """A wrapper script under a desktop entry of another name, made the
        default for https: the program cannot know it is itself. Returns a
        function that counts the wrapper's runs."""
        runs = os.path.join(self.desktop.dir, "wrapper-runs.txt")
        script = os.path.join(self.desktop.dir, "tessivo-wrapper")
        with open(script, "w") as f:
            # Each run says whether it carries the program's mark.
            f.write('#!/bin/sh\necho "run ${TESSIVO_HANDED_OFF:-unmarked}" >> %s\nexec %s "$@"\n' % (runs, PROGRAM))
        os.chmod(script, 0o755)
        self.install_entry("my-tessivo.desktop", "My Tessivo", script, ("https", "mailto"))

        def count():
            try:
                with open(runs) as f:
                    lines = f.read().splitlines()
            except FileNotFoundError:
                return 0
            # A script is not this program: nothing tells it it came from here.
            self.assertEqual(set(lines), {"run unmarked"})
            return len(lines)

        return count

    def test_an_address_handed_to_the_program_itself_under_another_name_comes_back_once(self):
        handed_off = self.desktop.install_url_recorder()
        wrapper_runs = self.install_wrapper_entry()
        self.start()
        self.minimise()
        # The wrapper is the default for https: the address goes to it, it
        # runs the program, which knows the launch is its own and stops there.
        result, _ = self.second_launch(args=("https://other.localhost/page",))
        self.assertEqual(result.returncode, 0)
        wait_until(lambda: wrapper_runs() >= 1, what="the wrapper to run")
        # A quiet period, not a wait: a second run of the wrapper, which must
        # not come, would show in it.
        time.sleep(3)
        self.assertEqual(wrapper_runs(), 1)
        wait_until(lambda: "not handed on again" in self.program.output(), what="the line of the returning address")
        self.assertEqual(self.program.output().count("not handed on again"), 1)
        self.assertEqual(handed_off(), [])
        # It came back as a launch that only hands on: the window stays.
        self.assertTrue(self.hidden())

        # A returning launch that finds the program ended becomes the first
        # launch, and still hands nothing on.
        self.program.stop()
        first = self.launch(env=self.desktop.env(TESSIVO_HANDED_OFF="1"), args=("https://other.localhost/again",))
        self.desktop.find_window()
        self.service.wait_report("load", host=SERVICE)
        wait_until(lambda: "not handed on again" in first.output(), what="the line of the returning address")
        # A quiet period, not a wait: a second run of the wrapper, which must
        # not come, would show in it.
        time.sleep(2)
        self.assertEqual(wrapper_runs(), 1)
        # The mark is not passed on to what the program starts later.
        for pid in self.desktop.web_processes(first):
            with open("/proc/%d/environ" % pid, "rb") as f:
                self.assertNotIn(b"TESSIVO_HANDED_OFF", f.read())

    def test_the_programs_mark_reaches_itself_under_another_name_and_nothing_else(self):
        handed_off = self.desktop.install_url_recorder()
        # This program itself, under an entry of another name, takes https.
        self.install_entry("autre-tessivo.desktop", "Autre Tessivo", PROGRAM, ("https",))
        self.start()
        self.minimise()
        result, _ = self.second_launch(args=("https://other.localhost/page", "mailto:a@example.com"))
        self.assertEqual(result.returncode, 0)
        wait_until(lambda: "not handed on again" in self.program.output(), what="the line of the returning address")
        wait_until(lambda: handed_off() == ["mailto:a@example.com"], what="the mail address handed on")
        # The mail application was told nothing of where it came from.
        self.assertEqual(self.desktop.marked_hand_offs(), [])
        self.assertEqual(self.program.output().count("not handed on again"), 1)

    def test_a_flood_of_launches_opens_the_first_few_addresses(self):
        handed_off = self.desktop.install_url_recorder()
        self.start()
        started = time.monotonic()
        launches = [subprocess.Popen([PROGRAM] + ["mailto:%d.%d@example.com" % (n, k) for k in range(4)],
                                     env=self.desktop.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    for n in range(25)]
        for launch in launches:
            self.assertEqual(launch.wait(timeout=deadline(30)), 0)
        wait_until(lambda: self.program.output().count("too many addresses from launches") >= 88,
                   what="the launches to be read")
        wait_until(lambda: len(handed_off()) >= 6, what="the burst of hand-offs")
        # A quiet period, not a wait: hand-offs past the budget, which must
        # not come, would show in it.
        time.sleep(1)
        # The budget's burst, and at most one more for each two seconds that
        # passed (a loaded machine reads the launches slowly).
        elapsed = time.monotonic() - started
        self.assertLessEqual(len(handed_off()), 6 + int(elapsed / 2) + 1, elapsed)

    def test_a_second_launch_hands_over_and_the_window_comes_forward(self):
        self.start()
        self.minimise()
        # No display needed: a second launch never loads the toolkit.
        result, took = self.second_launch(self.desktop.env(DISPLAY=None), args=("--argument", ""))
        self.assertEqual(result.returncode, 0)
        self.assertEqual((result.stdout, result.stderr), (b"", b""))
        self.assertLess(took, 5)  # a guard against hangs; the real figure is in bench/
        self.assert_brought_forward()
        self.assertEqual(len(self.windows()), 1)
        self.assertTrue(self.program.running())

    def test_a_socket_left_by_a_crashed_instance_is_replaced(self):
        path = os.path.join(self.desktop.xdg["XDG_RUNTIME_DIR"], SOCKET_NAME)
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(path)
        stale.close()  # the file stays, nothing listens
        self.start()
        self.minimise()
        result, _ = self.second_launch()
        self.assertEqual(result.returncode, 0)
        self.assert_brought_forward()

    def test_launches_started_together_leave_exactly_one_instance(self):
        launches = [subprocess.Popen([PROGRAM], env=self.desktop.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True) for _ in range(10)]
        self.addCleanup(lambda: [os.killpg(p.pid, 9) for p in launches if p.poll() is None])
        self.window = self.desktop.find_window()
        wait_until(lambda: sum(p.poll() is not None for p in launches) >= 9, timeout=30, what="nine launches to end")
        ended = [p.poll() for p in launches if p.poll() is not None]
        self.assertEqual(ended, [0] * 9)
        self.assertEqual(sum(p.poll() is None for p in launches), 1)
        # A quiet period, not a wait: a second window, which must not come,
        # would show in it.
        time.sleep(1)
        self.assertEqual(len(self.windows()), 1)

    def test_another_user_cannot_bring_the_window_forward(self):
        self.start()
        self.minimise()
        # Open the way to the socket for the test (the folder is private),
        # then connect as another user: the peer check drops it.
        os.chmod(self.desktop.root, 0o711)
        os.chmod(self.desktop.dir, 0o711)
        os.chmod(self.desktop.xdg["XDG_RUNTIME_DIR"], 0o711)
        os.chmod(self.socket_path, 0o777)
        peer = subprocess.run(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
             "import socket, sys, time\ns = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
             # Held open a moment (not a wait): the program drops it meanwhile.
             "try: s.sendall(b'/\\0\\0/usr/bin/tessivo'); time.sleep(0.5)\nexcept BrokenPipeError: pass",
             self.socket_path],
            capture_output=True, timeout=deadline())
        self.assertEqual(peer.returncode, 0, peer.stderr)
        self.assert_stays_minimised()
        # The user's own launch still works, once the folder is private again
        # (a launch does not use a folder that others can enter).
        os.chmod(self.desktop.xdg["XDG_RUNTIME_DIR"], 0o700)
        self.second_launch()
        self.assert_brought_forward()

    def test_a_message_that_is_not_utf8_has_no_effect(self):
        self.start()
        self.minimise()
        with socket.socket(socket.AF_UNIX) as connection:
            connection.connect(self.socket_path)
            connection.sendall(b"/tmp\0\0/usr/bin/tessivo\0\xff\xfe")
        self.assert_stays_minimised()

    def test_a_silent_connection_delays_no_launch_and_is_dropped(self):
        self.start()
        self.minimise()
        silent = socket.socket(socket.AF_UNIX)
        silent.connect(self.socket_path)
        connected = time.monotonic()
        result, _ = self.second_launch()
        self.assertEqual(result.returncode, 0)
        self.assert_brought_forward()  # served while the silent one still waits
        # The silent client is dropped after a couple of seconds: its end of
        # the socket reads the close.
        silent.settimeout(10)
        self.assertEqual(silent.recv(1), b"")
        self.assertLess(time.monotonic() - connected, 6)
        silent.close()
        self.minimise()
        self.second_launch()
        self.assert_brought_forward()

    def test_a_message_past_the_size_limit_has_no_effect(self):
        self.start()
        self.minimise()
        with socket.socket(socket.AF_UNIX) as connection:
            connection.connect(self.socket_path)
            try:
                connection.sendall(b"/tmp\0\0/usr/bin/tessivo\0" + b"a" * (2 * 1024 * 1024))
            except (BrokenPipeError, ConnectionResetError):
                pass  # dropped while writing
        self.assert_stays_minimised()
        self.second_launch()
        self.assert_brought_forward()


if __name__ == "__main__":
    main()
