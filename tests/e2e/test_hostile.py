"""A page that tries what a hostile page would: nothing gets through, and
nothing falls over. The suite prints each case with its outcome."""

import sys
import time

from harness import OTHER, SERVICE, EndToEnd, Response, main, wait_until

ACL = "Command {} not allowed by ACL"
TOO_LONG = "invalid call: message too long"


class HostilePageTest(EndToEnd):
    time_limit = 240

    def test_a_hostile_page_gets_nothing_and_breaks_nothing(self):
        self.send_window_to("/__test/hostile.html")
        server = self.desktop.start_notification_server()
        program = self.launch()
        self.desktop.find_window()
        results = self.service.wait_report("hostile", host=SERVICE, timeout=180)["results"]

        expected = {
            # Frames whose address the window refuses never load: no script of
            # theirs runs, and none has a bridge.
            "about-blank-frame": "none",
            "data-frame": "none",
            "blob-frame": "none",
            "frames-that-ran": [],
            "window-open": "no window",
            "forged-reply": {"ok": False, "error": ACL.format("plugin:opener|open_url")},
            # Calls longer than a mebibyte are refused before they leave the
            # page, whoever may make them.
            "ten-mebibyte-argument": {"ok": False, "error": TOO_LONG},
            "ten-mebibyte-refused": {"ok": False, "error": TOO_LONG},
            "two-hundred-mebibyte-call": {"ok": False, "error": TOO_LONG},
            "two-hundred-mebibyte-notification": {"ok": True, "value": True},
            "raw-oversized-message": [{"id": 424242, "ok": False, "error": TOO_LONG}],
            "ten-thousand-calls": {"ok": True, "value": "10000 answered, 10000 true"},
            # Malformed calls whose id can be read ({"id":5}, and id 6 nested
            # too deeply) are answered; the others are not calls at all.
            "malformed-messages": {"repliesToMalformed": 2, "afterwards": {"ok": True, "value": True}},
            "overwritten-globals": {"granted": {"ok": True, "value": True},
                                    "refused": {"ok": False, "error": ACL.format("plugin:opener|open_url")}},
        }
        width = max(map(len, expected))
        print("\nhostile page cases:", file=sys.stderr)
        for case, want in expected.items():
            got = results.get(case)
            print(f"  {case:<{width}}  {'as expected' if got == want else 'UNEXPECTED'}: {got}", file=sys.stderr)
        for case, want in expected.items():
            self.assertEqual(results.get(case), want, case)
        # The normal notification after the huge one reached the desktop.
        self.assertEqual([c["summary"] for c in server.calls()], ["Normale"])
        self.assertTrue(program.running())

    def page(self, body):
        return Response(200, "<!doctype html><meta charset='utf-8'><script src='/__test/report.js'></script>"
                             "<body style='margin:0'>" + body)

    def start(self, page):
        self.handed_off = self.desktop.install_url_recorder()
        self.service.route(SERVICE, "/", lambda request: self.page(page))
        self.program = self.launch()
        self.window = self.desktop.find_window()

    def hand_offs_after_quiet(self, seconds):
        """What was handed over once a quiet period has passed: not a wait
        for anything, the time in which a further hand-off, which the test
        says never comes, would have shown."""
        time.sleep(seconds)  # the quiet period itself
        return self.handed_off()

    def test_frames_scripts_and_refreshes_do_not_flood_the_desktop(self):
        # Embedded frames hand nothing over without a gesture, whatever the
        # scheme; a script looping over addresses gets a burst of three.
        frames = "".join(f"<iframe src='tel:+3300000{n}'></iframe><iframe src='mailto:n{n}@x.example'></iframe>"
                         for n in range(10))
        loop = ("<script>var n = 0; var t = setInterval(function () {"
                " location.href = 'https://other.localhost/loop/' + n++;"
                " if (n == 30) { clearInterval(t); report('looped'); } }, 50);"
                "</script>")
        self.start(frames + loop)
        self.service.wait_report("looped", host=SERVICE)
        wait_until(lambda: len(self.handed_off()) >= 3, what="the burst of hand-offs")
        handed = self.hand_offs_after_quiet(2)
        print("\nflood: 20 frames and a loop of 30 gave", handed, file=sys.stderr)
        # Three, the burst; which three depends on the machine's load: a
        # navigation the next one replaces before the engine asks about it
        # is never decided.
        self.assertEqual(len(handed), 3, handed)
        numbers = [int(a.rsplit("/", 1)[1]) for a in handed if a.startswith("https://other.localhost/loop/")]
        self.assertEqual(numbers, sorted(numbers))
        self.assertEqual(len(numbers), 3, handed)
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])
        self.assertTrue(self.program.running())

    def test_typing_and_a_held_key_are_not_clicks(self):
        # Every key the page sees opens another host's address: typing is
        # not asking, and a key held down repeats by itself.
        self.start("<input id='t' autofocus><script>var n = 0, repeats = 0;"
                   "document.getElementById('t').addEventListener('keydown', function (e) {"
                   "  if (e.repeat) repeats++; window.open('https://other.localhost/key/' + n++);"
                   "  report('keys', {n: n, repeats: repeats}); });"
                   "addEventListener('load', function () { report('ready'); });</script>")
        self.service.wait_report("ready", host=SERVICE)
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "type", "--delay", "120", "bonjourbonjo"])
        self.service.wait_report("keys", host=SERVICE, where=lambda d: d["n"] >= 12)
        self.assertLessEqual(len(self.hand_offs_after_quiet(1)), 1)
        since = time.time()
        # Held down until the page has seen the key repeat by itself.
        self.desktop.x(["xdotool", "keydown", "Return"])
        try:
            self.service.wait_report("keys", host=SERVICE, since=since, where=lambda d: d["repeats"] >= 5)
        finally:
            self.desktop.x(["xdotool", "keyup", "Return"])
        held = self.service.wait_report("keys", host=SERVICE, since=since, where=lambda d: d["repeats"] > 0)
        handed = self.hand_offs_after_quiet(1)
        print("\nkeys: 12 typed and Return held for", held["n"] - 12, "key downs gave", handed, file=sys.stderr)
        self.assertLessEqual(len(handed), 2)
        self.assertTrue(all(address.startswith("https://other.localhost/key/") for address in handed))

    def test_a_refresh_to_another_host_is_handed_over_once(self):
        self.start("<meta http-equiv='refresh' content='0;url=https://other.localhost/refreshed'>")
        wait_until(self.handed_off, what="the hand-off of the refresh")
        self.assertEqual(self.hand_offs_after_quiet(3), ["https://other.localhost/refreshed"])

    def test_a_redirect_chain_hands_over_once_however_it_started(self):
        # Four redirects on the service, then another host.
        for n in range(1, 4):
            self.service.route(SERVICE, f"/chain/{n}", lambda request, n=n: Response(
                302, "", headers=[("Location", f"/chain/{n + 1}?{request['query']}")]))
        self.service.route(SERVICE, "/chain/4", lambda request: Response(
            302, "", headers=[("Location", "https://other.localhost/end?" + request["query"])]))
        # Started by a script at once, by a click, and by a form the page
        # submits later.
        self.start("<a href='/chain/1?how=click' style='position:absolute;left:10px;top:10px;width:200px;"
                   "height:40px;display:block'>lien</a>"
                   "<form id='form' method='post' action='/chain/1?how=form'></form>"
                   "<script>setTimeout(function () { location.href = '/chain/1?how=script'; }, 300);"
                   "setTimeout(function () { document.getElementById('form').submit(); }, 8000);"
                   "addEventListener('load', function () { report('ready'); });</script>")
        self.service.wait_report("ready", host=SERVICE)
        wait_until(lambda: self.handed_off(), what="the hand-off of the script's chain")
        self.click(self.window, {"x": 100, "y": 30})
        wait_until(lambda: len(self.handed_off()) >= 3, what="the hand-offs of the click and the form")
        self.assertEqual(self.hand_offs_after_quiet(1), [f"https://other.localhost/end?how={how}"
                                                   for how in ("script", "click", "form")])
        # The window stayed on its page; the other host was never asked.
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])
        self.assertEqual(len([r for r in self.service.reports if r["data"].get("kind") == "ready"]), 1)


if __name__ == "__main__":
    main()
