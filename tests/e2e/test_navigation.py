"""Navigation from real clicks: the service stays in the window, outside
addresses open in the default application (here, a recording one), and the
rest goes nowhere."""

import os
import time

from harness import HERE, OTHER, SERVICE, EndToEnd, Response, deadline, main, wait_until

LINKS = open(os.path.join(HERE, "sites", SERVICE, "links.html"), "rb").read()


class NavigationTest(EndToEnd):
    def start(self, page=LINKS, recorder=True):
        self.handed_off = self.desktop.install_url_recorder() if recorder else (lambda: [])
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        self.service.route(SERVICE, "/redirect", lambda request: Response(
            302, "", headers=[("Location", "https://other.localhost/redirected")]))
        self.program = self.launch()
        self.window = self.desktop.find_window()
        return self.service.wait_report("links", host=SERVICE) if page is LINKS else None

    def click(self, report, element, keys=()):
        super().click(self.window, report["rects"][element], keys)

    def expect_hand_off(self, address, before=0):
        """The hand-offs after the first `before` are this one address: a
        case judges only what it added, so that one miss fails one case."""
        wait_until(lambda: len(self.handed_off()) > before, what="the hand-off of " + address)
        self.assertEqual(self.handed_off()[before:], [address])

    def assert_still_on(self, report, path="/"):
        since = time.time()
        self.click(report, "alive")
        alive = self.service.wait_report("alive", host=SERVICE, since=since)
        self.assertEqual(alive["href"], "https://service.localhost" + path)

    def test_clicks_hand_outside_addresses_over_and_the_window_stays(self):
        report = self.start()
        self.service.wait_report("frame-ready", host=SERVICE)
        cases = [
            ("plain", (), "https://other.localhost/plain?x=1#top"),
            ("blank", (), "https://other.localhost/blank"),
            ("ctrl", ("ctrl",), "https://other.localhost/ctrl"),
            ("shift", ("shift",), "https://other.localhost/shift"),
            ("mailto", (), "mailto:support@tessivo.example?subject=Bonjour"),
            ("tel", (), "tel:+33123456789"),
            ("google", (), "https://service.localhost/api/google/connect?state=1#frag"),
            ("redirect", (), "https://other.localhost/redirected"),
            # One argument, unchanged: nothing in it reaches a shell.
            ("shell", (), "https://other.localhost/a;b&c$(touch%20/tmp/tessivo-pwned)|d'e%22f"),
            ("submit", (), "https://other.localhost/form"),
            ("script", (), "https://other.localhost/script"),
            ("open", (), "https://other.localhost/popup"),
            ("frame-link", (), "https://other.localhost/from-frame"),
        ]
        for element, keys, address in cases:
            with self.subTest(element):
                # At most one hand-off every half second, however fast the
                # clicks: the program's own rate, which only time refills
                # (there is no state to wait for).
                time.sleep(0.5)
                before = len(self.handed_off())
                self.click(report, element, keys)
                self.expect_hand_off(address, before)

        # Addresses of other schemes go nowhere.
        before = len(self.handed_off())
        for element in ("own", "data", "ftp"):
            self.click(report, element)
        # A quiet period, not a wait: a hand-off, which must not come, would
        # have shown in it.
        time.sleep(1.5)
        self.assertEqual(self.handed_off()[before:], [])
        self.assert_still_on(report)

        self.assertFalse(os.path.exists("/tmp/tessivo-pwned"))
        # What opened them was told nothing of where they came from: a
        # browser passes what it is given to all it starts.
        self.assertEqual(self.desktop.marked_hand_offs(), [])
        # Nothing of the other host was ever requested: not the embedded
        # frame, not the frame's own navigation, not what was handed over.
        self.assertEqual([r["path"] for r in self.service.requests if r["host"] == OTHER], [])
        self.assertEqual([r for r in self.service.reports if r["data"].get("kind") == "left"], [])
        self.assertTrue(self.program.running())

    def test_an_unasked_main_frame_navigation_is_handed_over(self):
        page = (b"<!doctype html><script src='/__test/report.js'></script><body>"
                b"<script>setTimeout(function () { location.href = 'https://other.localhost/unasked'; }, 300);"
                b"setTimeout(function () { report('alive', {href: location.href}); }, 2500);</script>")
        self.start(page)
        self.expect_hand_off("https://other.localhost/unasked")
        self.assertEqual(self.service.wait_report("alive", host=SERVICE)["href"], "https://service.localhost/")
        self.assertEqual([r["path"] for r in self.service.requests if r["host"] == OTHER], [])

    def test_service_addresses_load_in_the_window_whatever_their_form(self):
        # Each page holds one "_blank" link to the next, at the same place:
        # a new-window link to the service loads in this window.
        hops = ["HTTPS://SERVICE.LOCALHOST/Upper", "https://service.localhost/API/google/connect",
                "https://service.localhost/api/google"]

        def page(next_address):
            link = (f"<a id='next' target='_blank' href='{next_address}' style='position:absolute;left:10px;"
                    "top:10px;width:180px;height:40px;display:block'>next</a>") if next_address else ""
            return ("<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>" + link +
                    "<script>addEventListener('load', function () { report('arrived', {href: location.href,"
                    " innerHeight: innerHeight, rects: {next: {x: 100, y: 30}}}); });</script>")

        self.service.route(SERVICE, "/Upper", lambda request: Response(200, page(hops[1])))
        self.service.route(SERVICE, "/API/google/connect", lambda request: Response(200, page(hops[2])))
        self.service.route(SERVICE, "/api/google", lambda request: Response(200, page(None)))
        self.start(page(hops[0]))
        report = self.service.wait_report("arrived", host=SERVICE)
        for address in hops:
            with self.subTest(address):
                since = time.time()
                self.click(report, "next")
                report = self.service.wait_report("arrived", host=SERVICE, since=since)
                self.assertEqual(report["href"], "https://service.localhost" + address.split(".LOCALHOST")[-1]
                                 .split(".localhost")[-1])
        windows = self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$"]).stdout.split()
        self.assertEqual(len(windows), 1)
        self.assertEqual(self.handed_off(), [])

    def test_plain_http_of_the_service_loads_over_https(self):
        page = (b"<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>"
                b"<a id='next' href='http://service.localhost:80/plain?x=1#f' style='position:absolute;left:10px;"
                b"top:10px;width:200px;height:40px;display:block'>next</a>"
                b"<script>addEventListener('load', function () { report('home'); });</script>")
        self.service.route(SERVICE, "/plain", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><script>report('plain')</script>"))
        self.start(page)
        self.service.wait_report("home", host=SERVICE)
        super().click(self.window, {"x": 100, "y": 30})
        arrived = self.service.wait_report("plain", host=SERVICE)
        self.assertEqual((arrived["href"], self.service.reports[-1]["scheme"]),
                         ("https://service.localhost/plain?x=1#f", "https"))
        self.assertEqual([r["path"] for r in self.service.requests if r["scheme"] == "http"], [])
        self.assertEqual(self.handed_off(), [])

    def test_a_frame_moves_nothing_but_itself(self):
        # A sandboxed frame sends itself to the service's plain http address,
        # whose secure form redirects to another host; another frame is
        # redirected to another host; then the main frame starts a download,
        # a load that ends in a policy failure of its own.
        self.service.route(SERVICE, "/sandboxed", lambda request: Response(
            200, "<!doctype html><script>location.href = 'http://service.localhost/go';</script>"))
        self.service.route(SERVICE, "/go", lambda request: Response(
            302, "", headers=[("Location", "https://other.localhost/away")]))
        self.service.route(SERVICE, "/frame-redirect", lambda request: Response(
            302, "", headers=[("Location", "https://other.localhost/from-frame")]))
        self.service.route(SERVICE, "/fichier", lambda request: Response(
            200, b"x", "application/octet-stream", headers=[("Content-Disposition", "attachment; filename=f.bin")]))
        page = (b"<!doctype html><script src='/__test/report.js'></script><body>"
                b"<iframe sandbox='allow-scripts' src='/sandboxed'></iframe><iframe src='/frame-redirect'></iframe>"
                b"<script>setTimeout(function () { location.href = '/fichier'; }, 1500);"
                b"setTimeout(function () { report('alive', {href: location.href}); }, 3500);</script>")
        self.start(page)
        self.assertEqual(self.service.wait_report("alive", host=SERVICE)["href"], "https://service.localhost/")
        wait_until(lambda: self.service.requests_to(SERVICE, "/fichier"), what="the download")
        # A quiet period, not a wait: a hand-off, which must not come, would
        # have shown in it.
        time.sleep(1)
        self.assertEqual(self.handed_off(), [])
        self.assertEqual([r["path"] for r in self.service.requests if r["scheme"] == "http"], [])
        self.assertEqual([r["path"] for r in self.service.requests if r["host"] == OTHER], [])
        self.assertEqual(self.service.requests_to(SERVICE, "/go"), [])
        self.assertEqual(len([r for r in self.service.reports if r["data"].get("kind") == "alive"]), 1)

    def test_blocked_addresses_leave_no_trace_on_disk(self):
        # Forty addresses of another host, with a token each, that a script
        # (nobody asked) sends the main frame to: each is blocked by a rule.
        page = (b"<!doctype html><script src='/__test/report.js'></script><body><script>"
                b"var n = 0; var t = setInterval(function () {"
                b"  location.href = 'https://other.localhost/sso?token=SECRET' + n++;"
                b"  if (n == 40) { clearInterval(t); setTimeout(function () { report('done'); }, 1500); } }, 100);"
                b"</script>")
        self.start(page)
        self.service.wait_report("done", host=SERVICE, timeout=60)

        def files_holding(secret, *roots):
            found = []
            for root in roots:
                for folder, _, names in os.walk(root):
                    for name in names:
                        path = os.path.join(folder, name)
                        with open(path, "rb") as f:
                            if secret in f.read():
                                found.append(path)
            return found

        xdg = self.desktop.xdg
        self.assertEqual(files_holding(b"SECRET", xdg["XDG_CACHE_HOME"], xdg["XDG_DATA_HOME"]), [])
        rules = os.path.join(xdg["XDG_RUNTIME_DIR"], "com.norvane.tessivo", "content-rules")
        self.assertLessEqual(len(files_holding(b"SECRET", rules)), 32)
        self.desktop.x(["wmctrl", "-c", "Tessivo"])
        self.assertEqual(self.program.wait(timeout=deadline()), 0)
        self.assertFalse(os.path.exists(rules))

    def test_without_a_default_application_nothing_visible_happens(self):
        report = self.start(recorder=False)
        self.click(report, "plain")
        self.click(report, "mailto")
        # A quiet period, not a wait: anything the clicks did would show in it.
        time.sleep(1.5)
        self.assert_still_on(report)
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    main()
