"""When the service cannot be reached the window shows the built-in offline
page, and comes back to the service by itself once it answers."""

import socket
import subprocess
import threading
import time

from harness import SERVICE, EndToEnd, Response, main, wait_until

CREAM = "#f7f5ee"  # the offline page's background
SERVICE_BLUE = "#1f6f8b"

SERVICE_PAGE = ("<!doctype html><title>service</title><script src='/__test/report.js'></script>"
                "<body style='background:%s'><script>report('service', {historyLength: history.length})</script>"
                % SERVICE_BLUE)


class OfflineTest(EndToEnd):
    def setUp(self):
        super().setUp()
        # The fake service starts stopped here; each test decides when it answers.
        self.service.stop()
        self.service.route(SERVICE, "/", lambda request: Response(200, SERVICE_PAGE))

    def window_colour(self, window):
        return self.desktop.window_colour(window)

    def wait_colour(self, window, colour, timeout=None):
        wait_until(lambda: self.window_colour(window) == colour, timeout=timeout, interval=0.3,
                   what="the window to show " + colour)

    def failures(self):
        """The window's failed loads so far, as its log tells them."""
        return [line for line in self.ui() if line.startswith("load failed ")]

    def test_unreachable_service_shows_the_offline_page_then_the_service_when_it_answers(self):
        self.launch_with_log()
        window = self.window
        self.wait_colour(window, CREAM)
        heading = self.desktop.dir + "/offline.png"
        self.desktop.screenshot(heading)

        failed_before = len(self.failures())
        self.service.start()
        report = self.service.wait_report("service", host=SERVICE)
        # It tries again by itself (2 s, then 4 s, then 8 s apart): the first
        # try once the service answers comes back with it, unless one was
        # under way as it started.
        self.assertLessEqual(len(self.failures()) - failed_before, 1, self.failures())
        # The offline page took no place of its own in the history.
        self.assertEqual(report["historyLength"], 1)
        self.wait_colour(window, SERVICE_BLUE)

    def test_a_change_of_network_brings_the_retry_forward(self):
        self.launch_with_log()
        window = self.window
        self.wait_colour(window, CREAM)
        # The first load and two failed retries (at 2 s and 6 s): the next
        # one is 8 s away.
        wait_until(lambda: len(self.failures()) >= 3, interval=0.05, what="two failed retries")
        due = time.time() + 8 - 0.5  # at the earliest, give or take the looking
        self.service.start()
        # The test's network namespace has no default route: adding one is
        # the network coming back, as the desktop's network monitor sees it.
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.addCleanup(subprocess.run, ["ip", "route", "del", "default", "dev", "lo"], check=False)
        self.service.wait_report("service", host=SERVICE)
        # Not the retry that was due: the network's coming back brought it.
        back = next(r["time"] for r in self.service.reports if r["data"].get("kind") == "service")
        self.assertLess(back, due)

    def test_a_failed_tls_handshake_counts_as_unreachable(self):
        # Something answers on 443, but not TLS.
        listener = socket.create_server(("127.0.0.1", 443))
        self.addCleanup(listener.close)
        # Wakes the thread blocked in accept(), which would keep the port bound.
        self.addCleanup(listener.shutdown, socket.SHUT_RDWR)

        def refuse():
            while True:
                try:
                    connection, _ = listener.accept()
                except OSError:
                    return
                connection.sendall(b"HTTP/1.0 200 OK\r\n\r\nnot tls")
                connection.close()

        threading.Thread(target=refuse, daemon=True).start()
        self.launch()
        window = self.desktop.find_window()
        self.wait_colour(window, CREAM)

    def test_an_http_error_shows_the_services_own_page(self):
        self.service.route(SERVICE, "/", lambda request: Response(
            500, "<!doctype html><script src='/__test/report.js'></script>"
                 "<body style='background:%s'><script>report('error-page')</script>" % SERVICE_BLUE))
        self.service.start()
        self.launch_with_log()
        window = self.window
        self.service.wait_report("error-page", host=SERVICE)
        self.wait_colour(window, SERVICE_BLUE)
        # A quiet period, not a wait: the first retry, had there been one,
        # would have come in it.
        time.sleep(3)
        self.assertEqual(self.window_colour(window), SERVICE_BLUE)
        self.assertEqual(self.failures(), [])

    def test_a_cancelled_navigation_leaves_the_page_as_it_was(self):
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.service.route(SERVICE, "/slow", lambda request: (gate.wait(20), Response(200, "late"))[1])
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script>"
                 "<body style='background:%s'><script>"
                 "addEventListener('load', function () {"
                 "  location.href = '/slow';"
                 "  setTimeout(function () { window.stop(); report('stopped'); }, 500);"
                 "  setTimeout(function () { report('still-here'); }, 3500);"
                 "});</script>" % SERVICE_BLUE))
        self.service.start()
        self.launch()
        window = self.desktop.find_window()
        self.service.wait_report("still-here", host=SERVICE)
        self.assertEqual(self.window_colour(window), SERVICE_BLUE)


if __name__ == "__main__":
    main()
