"""The window on the service: what a user sees at start, its size limits,
how it ends, and a login that survives a restart."""

import os
import signal
import stat
import time

from harness import HERE, SERVICE, EndToEnd, Response, has_render_node, deadline, main, wait_until


class WindowTest(EndToEnd):
    def start(self):
        program = self.launch()
        window = self.desktop.find_window()
        return program, window

    def test_window_shows_the_service_at_its_size(self):
        program, window = self.start()
        self.assertIn('"Tessivo"', self.desktop.window_property(window, "_NET_WM_NAME"))
        load = self.service.wait_report("load", host=SERVICE)
        self.assertEqual((load["innerWidth"], load["innerHeight"]), (1280, 840))
        self.assertEqual(load["href"], "https://service.localhost/")

        # The page itself is on screen: its colour fills the window.
        wait_until(lambda: self.desktop.window_colour(window, near_bottom=False) == "#1f6f8b", what="the service page on screen")

        # The window manager is told the icon and the class the desktop entry names.
        self.assertIn("Icon (32 x 32)", self.desktop.window_property(window, "_NET_WM_ICON"))
        self.assertIn('"com.norvane.tessivo", "com.norvane.tessivo"', self.desktop.window_property(window, "WM_CLASS"))
        self.assertTrue(program.running())

    def test_window_cannot_shrink_below_its_minimum(self):
        program, window = self.start()
        self.service.wait_report("load", host=SERVICE)
        since = time.time()
        self.desktop.x(["xdotool", "windowsize", window, "400", "300"])
        resized = self.service.wait_report(
            "resize", host=SERVICE, since=since, where=lambda d: d["innerWidth"] != 1280 or d["innerHeight"] != 840)
        self.assertEqual((resized["innerWidth"], resized["innerHeight"]), (900, 600))

    def test_closing_the_window_ends_the_program_with_status_0(self):
        program, window = self.start()
        self.service.wait_report("load", host=SERVICE)
        self.desktop.x(["wmctrl", "-c", "Tessivo"])
        self.assertEqual(program.wait(timeout=deadline()), 0)

    def test_quit_shortcut_ends_the_program_with_status_0(self):
        program, window = self.start()
        self.service.wait_report("load", host=SERVICE)
        self.desktop.x(["xdotool", "windowactivate", "--sync", window])
        self.desktop.x(["xdotool", "key", "ctrl+q"])
        self.assertEqual(program.wait(timeout=deadline()), 0)

    def test_copy_and_paste_reach_the_page_before_the_menu(self):
        # The page is the service's own; the window opens it at its root.
        with open(os.path.join(HERE, "sites", SERVICE, "clipboard.html"), "rb") as f:
            page = f.read()
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        program, window = self.start()
        self.service.wait_report("ready", host=SERVICE)
        self.desktop.x(["xdotool", "windowactivate", "--sync", window])
        self.desktop.x(["xdotool", "key", "ctrl+c"])
        self.service.wait_report("copied", host=SERVICE)
        self.desktop.x(["xdotool", "key", "ctrl+v"])
        pasted = self.service.wait_report("pasted", host=SERVICE)
        self.assertEqual(pasted["value"], "bonjour")
        self.assertEqual(pasted["keys"], ["ctrl+c", "ctrl+v"])

    def test_a_persistent_cookie_is_sent_again_after_a_restart(self):
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><title>home</title><script src='/__test/report.js'></script>"
                 "<script>report('home')</script>",
            headers=[("Set-Cookie", "session=s3cr3t; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax")]))
        program, window = self.start()
        self.service.wait_report("home", host=SERVICE)
        self.assertEqual(self.service.requests_to(SERVICE, "/")[0]["headers"].get("cookie"), None)
        self.desktop.x(["wmctrl", "-c", "Tessivo"])
        self.assertEqual(program.wait(timeout=deadline()), 0)

        restart = time.time()
        self.launch()

        def cookie_sent(service):
            for request in service.requests:
                if request["time"] >= restart and request["host"] == SERVICE and request["path"] == "/":
                    return request["headers"].get("cookie") or "none"
            return None

        self.assertEqual(self.service.wait_for(cookie_sent, what="the first request after restart"), "session=s3cr3t")

    def test_without_a_gpu_the_window_process_leaves_opengl_to_the_web_process(self):
        if has_render_node():
            self.skipTest("this machine has a GPU: the engine paints on it")
        vendor = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"
        # Kept out of the window's process from its start; a vendor the user
        # names is theirs, and the page paints either way.
        for chosen, loads_egl in ((None, False), (vendor, True)):
            with self.subTest(vendor=chosen):
                since = time.time()
                program = self.launch(env=self.desktop.env(**{"__EGL_VENDOR_LIBRARY_FILENAMES": chosen}))
                window = self.desktop.find_window()
                self.service.wait_report("load", host=SERVICE, since=since)
                wait_until(lambda: self.desktop.window_colour(window, near_bottom=False) == "#1f6f8b", what="the service page on screen")
                with open(f"/proc/{program.pid}/maps") as f:
                    maps = f.read()
                # The web process, which paints, keeps its EGL; the hidden
                # driver never reaches it (nor any other process).
                web = self.desktop.web_processes(program)
                self.assertTrue(web)
                for pid in web:
                    with open(f"/proc/{pid}/maps") as f:
                        self.assertIn("libEGL_mesa", f.read())
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        self.assertEqual(b"__EGL_VENDOR_LIBRARY_FILENAMES" in f.read(), chosen is not None)
                self.desktop.x(["wmctrl", "-c", "Tessivo"])
                self.assertEqual(program.wait(timeout=deadline()), 0)
                self.assertEqual("libEGL_mesa" in maps, loads_egl)


class SessionTest(EndToEnd):
    def test_the_session_folders_are_private_even_when_they_were_not(self):
        id_ = "com.norvane.tessivo"
        # An earlier version left the data folder open to others.
        data = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], id_)
        os.makedirs(data, mode=0o755)
        os.chmod(data, 0o755)
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><script>report('home')</script>",
            headers=[("Set-Cookie", "session=s3cr3t; Max-Age=86400; Path=/; Secure; HttpOnly")]))
        self.launch()
        self.desktop.find_window()
        self.service.wait_report("home", host=SERVICE)
        cache = os.path.join(self.desktop.xdg["XDG_CACHE_HOME"], id_)
        wait_until(lambda: os.path.exists(os.path.join(data, "cookies.sqlite")), what="the cookie store")
        for folder in (data, cache):
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)

    def test_every_permission_a_page_outside_the_services_origins_asks_for_is_refused(self):
        # Another port of the service host: shown in the window, but not one
        # of the service's origins, so nothing is asked of the user.
        self.send_window_to("https://service.localhost:8443/asks")
        self.service.route(SERVICE, "/asks", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>"
                 "<div id='target' style='width:100vw;height:100vh'></div><script>"
                 "var target = document.getElementById('target');"
                 "document.addEventListener('pointerlockchange', function () {"
                 "  report('lock', {locked: document.pointerLockElement === target}); });"
                 "document.addEventListener('pointerlockerror', function () { report('lock', {locked: false}); });"
                 "target.addEventListener('click', function () { target.requestPointerLock(); });"
                 "navigator.geolocation.getCurrentPosition(function () { report('where', {granted: true}); },"
                 "  function (e) { report('where', {granted: false, code: e.code}); });"
                 "report('ready');</script>"))
        self.launch()
        window = self.desktop.find_window()
        self.service.wait_report("ready", host=SERVICE)
        self.assertEqual(self.service.wait_report("where", host=SERVICE)["granted"], False)
        # Pointer lock, which the engine grants when nobody answers, needs a click.
        self.click(window, {"x": 200, "y": 200})
        self.assertEqual(self.service.wait_report("lock", host=SERVICE)["locked"], False)


class NoDisplayTest(EndToEnd):
    with_display = False

    def test_without_a_display_the_program_says_why_and_aborts(self):
        program = self.launch(env=self.desktop.env(DISPLAY=None, WAYLAND_DISPLAY=None))
        status = program.wait(timeout=deadline(30))
        self.assertEqual(status, -signal.SIGABRT)
        output = program.output()
        self.assertTrue(output.startswith("Tessivo n'a pas pu démarrer: "), output)
        self.assertIn("display", output.lower())


if __name__ == "__main__":
    main()
