"""web-platform-tests' automatable notification tests
(tests/data/wpt/notifications/, with their harness and our reporter), each
run as a page of the service in the real window, against the fake
notification server. Prints "wpt notifications: P/T passed" and a line for
each failure with the reason it is kept; a failure not named below fails
this test."""

import os
import subprocess
import time

from harness import PROGRAM, ROOT, SERVICE, EndToEnd, Response, deadline, main, wait_until

SUITE = os.path.join(ROOT, "tests", "data", "wpt", "notifications")

# Failures kept on purpose: (file, test name or None for every test of the
# file) -> why.
KEPT = {
    ("constructor-invalid.html", "Called the notification constructor with no arguments."):
        "the test calls assert_throws, which the harness stored with it no longer has (any browser fails it); "
        "and a notification without a title shows the product's name here, as this program's pages rely on, "
        "rather than throwing the standard's TypeError",
    ("notification-constructor-002.html", "Test checks that notification constructor arguments can't be empty"):
        "the test calls assert_throws, which the harness stored with it no longer has (any browser fails it); "
        "and a notification without a title shows the product's name here",
    ("notification-lang.html", "well-formed or invalid"):
        "lang is kept as the page gave it, as the current standard says (the test predates it: it asks for "
        "BCP 47 validation, which the standard no longer makes)",
    ("event-onerror.html", None):
        "a picture that fails leaves the notification shown without it (the standard's own rule); error "
        "fires only when the desktop cannot show the notification",
    ("requestPermission-iframe.html", None):
        "the test runs only where the top page's permission is not granted yet, and the service's pages "
        "hold it from the start (the program never asks); its own check then calls this.force_timeout at "
        "the top level, where this is the window (an error of the test). A sub-frame's own request is "
        "refused here, as the test wants (test_a_sub_frame_reaches_no_desktop)",
}


def kept(file, name):
    for (kept_file, kept_name), why in KEPT.items():
        if kept_file != file:
            continue
        if kept_name is None or kept_name == name:
            return why
        if kept_name == "well-formed or invalid" and name.startswith("Roundtripping lang") and \
                name.endswith('Expecting "".'):
            return why
    return None


class WptNotificationsTest(EndToEnd):
    time_limit = 400

    def serve_suite(self):
        def serve(path):
            with open(os.path.join(SUITE, path), "rb") as f:
                body = f.read()
            kind = "text/javascript; charset=utf-8" if path.endswith(".js") else "text/html; charset=utf-8"
            return lambda request: Response(200, body, kind)
        for name in os.listdir(SUITE):
            if name.endswith(".html"):
                self.service.route(SERVICE, "/wpt/notifications/" + name, serve(name))
        for name in ("testharness.js", "testharnessreport.js"):
            self.service.route(SERVICE, "/resources/" + name, serve("resources/" + name))

    def results(self, name, since):
        return [r["data"] for r in self.service.reports if r["time"] >= since
                and r["data"].get("kind") == "wpt-result" and r["data"].get("href", "").endswith(name)]

    def run_file(self, name, server):
        since = time.time()
        before = len(server.calls())
        subprocess.run([PROGRAM, "https://%s/wpt/notifications/%s" % (SERVICE, name)], env=self.desktop.env(),
                       check=True, timeout=deadline(30))
        clicked = set()

        def done():
            ended = [r["data"] for r in self.service.reports if r["time"] >= since
                     and r["data"].get("kind") == "wpt-done" and r["data"].get("href", "").endswith(name)]
            if ended:
                return ended[0]
            # The click a test asks the user for, given by the desktop.
            for call in server.calls()[before:]:
                if call["summary"].startswith("Please click") and call["id"] not in clicked:
                    clicked.add(call["id"])
                    server.control("InvokeAction", call["id"], "default")
            # A page's alert() waits for the user.
            if name == "requestPermission-iframe.html":
                self.desktop.x(["xdotool", "key", "--clearmodifiers", "Return"], check=False)
            return None

        # The harness ends a file by its own timeout within 10 s; one that
        # cannot end (requestPermission-iframe.html, whose check fails before
        # its harness starts) is given up 20 s in. The end comes after the
        # file's results.
        try:
            harness = wait_until(done, timeout=20, interval=0.3, what="the end of " + name)
        except TimeoutError:
            harness = {"harness": "Timeout", "message": "no end within 20 s"}
        return self.results(name, since), harness

    def test_every_file_of_the_suite(self):
        server = self.desktop.start_notification_server()
        self.serve_suite()
        self.service.route(SERVICE, "/", lambda request: Response(200, "<!doctype html><p>wpt</p>"))
        self.launch_with_log()
        files = sorted(n for n in os.listdir(SUITE) if n.endswith(".html"))
        passed = total = 0
        lines, unexpected = [], []
        for name in files:
            results, harness = self.run_file(name, server)
            if not results and harness["harness"] != "OK":
                results = [{"name": "(the file's harness)", "status": harness["harness"],
                            "message": harness.get("message")}]
            for result in results:
                total += 1
                if result["status"] == "Pass":
                    passed += 1
                    continue
                why = kept(name, result["name"])
                line = "wpt notifications: %s %s | %s: %s" % (result["status"].upper(), name, result["name"],
                                                              result.get("message"))
                if why:
                    line += " (kept on purpose: %s)" % why
                else:
                    unexpected.append(line)
                lines.append(line)
        print("wpt notifications: %d/%d passed" % (passed, total), flush=True)
        for line in lines:
            print(line, flush=True)
        self.assertEqual(unexpected, [])


if __name__ == "__main__":
    main()
