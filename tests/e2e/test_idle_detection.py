"""The Idle Detection API for the service's pages, answered by the desktop
(stand-ins of GNOME's idle monitor, the screen savers and logind on the
test's bus): a page the user allowed hears the user go idle, come back and
the screen lock, also while the window hides behind the tray; a page not
allowed, or a frame of another origin, hears nothing; the answer is kept
for the profile and taken back from the menu."""

import os
import subprocess
import time

from harness import SERVICE, EndToEnd, FakeTray, Response, deadline, main, wait_until

# A button that asks (the user's action), a detector started once allowed
# (or at once with ?start), and a frame of another origin that says what it
# has.
PAGE = """<!doctype html><script src="/__test/report.js"></script><body style="margin:0">
<button style="position:absolute;left:0;top:0;width:300px;height:200px" onclick="ask()">Présence</button>
<iframe src="https://service.localhost:8443/frame" style="position:absolute;left:0;top:250px"></iframe>
<script>
  var detector = null;
  function ask() {
    IdleDetector.requestPermission().then(function (state) {
      report("permission", {state: state});
      start();
    }, function (e) { report("permission", {error: e.name}); });
  }
  function start() {
    detector = new IdleDetector();
    detector.addEventListener("change", function () {
      report("change", {user: detector.userState, screen: detector.screenState, hidden: document.hidden});
    });
    detector.start({threshold: 60000}).then(function () { report("started", {}); },
                                            function (e) { report("refused", {name: e.name}); });
  }
  report("ready", {api: typeof IdleDetector});
  if (location.search == "?start") start();
</script>"""
FRAME = """<!doctype html><script src="/__test/report.js"></script>
<script>report("frame", {api: typeof IdleDetector});</script>"""
QUESTION = "permission Indiquer à service.localhost quand vous êtes absent ?"


class IdleDetectionTest(EndToEnd):
    time_limit = 240

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.desktop.dir, "idle.jsonl")
        self.desktop.start_stand_in("fake_idle_monitor.py", "--log", self.log, "--logind")
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE))
        self.service.route(SERVICE, "/idle", lambda request: Response(200, PAGE))
        self.service.route(SERVICE, "/frame", lambda request: Response(200, FRAME))
        self.kept = os.path.join(self.desktop.xdg["XDG_STATE_HOME"], "com.norvane.tessivo", "idle-detection")

    def set(self, method, value):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.tessivo.FakeIdle", "--object-path", "/FakeIdle",
                        "--method", "org.tessivo.FakeIdle." + method, "true" if value else "false"],
                       env=self.desktop.env(), check=True, capture_output=True, timeout=deadline())

    def changes(self, since=0.0):
        return [(r["data"]["user"], r["data"]["screen"]) for r in self.service.reports
                if r["data"].get("kind") == "change" and r["time"] >= since]

    def wait_change(self, user, screen, since):
        return self.service.wait_report("change", host=SERVICE, since=since,
                                        where=lambda d: (d["user"], d["screen"]) == (user, screen))

    def allow(self, keys):
        """The user clicks the page's button and answers the bar."""
        mark = self.ui_mark()
        since = time.time()
        self.click(self.window, {"x": 150, "y": 100})
        self.wait_ui(QUESTION, after=mark)
        self.wait_ui("bar in place: permission", after=mark)
        self.key(keys)
        return self.service.wait_report("permission", host=SERVICE, since=since)

    def test_a_page_allowed_hears_the_user_go_and_come_back_and_the_screen_lock_even_hidden(self):
        tray = FakeTray(self.desktop)
        self.launch_with_log()
        ready = self.service.wait_report("ready", host=SERVICE)
        self.assertEqual(ready["api"], "function")
        # A frame of another origin has no such thing.
        self.assertEqual(self.service.wait_report("frame", host=SERVICE)["api"], "undefined")
        since = time.time()
        self.assertEqual(self.allow("alt+a")["state"], "granted")  # Autoriser
        self.service.wait_report("started", host=SERVICE, since=since)
        self.wait_change("active", "unlocked", since)
        with open(self.kept) as f:
            self.assertEqual(f.read(), "granted\n")
        for method, value, user, screen in (("SetIdle", True, "idle", "unlocked"), ("SetIdle", False, "active", "unlocked"),
                                            ("SetLocked", True, "idle", "locked"),
                                            ("SetLocked", False, "active", "unlocked")):
            since = time.time()
            self.set(method, value)
            self.wait_change(user, screen, since)
        # Hidden behind the tray, the page still hears it: that is when it matters.
        wait_until(lambda: tray.entries("item"), what="the tray's item")
        self.desktop.x(["wmctrl", "-c", "Tessivo"])
        wait_until(lambda: "window hidden" in self.ui(), what="the window hidden")
        since = time.time()
        self.set("SetIdle", True)
        self.assertTrue(self.wait_change("idle", "unlocked", since)["hidden"])
        # GNOME's monitor was watched, not asked again and again.
        with open(self.log) as f:
            calls = f.read()
        self.assertEqual(calls.count('"GetIdletime"'), 1)
        self.assertNotIn("GetSessionIdleTime", calls)

    def test_a_page_not_allowed_hears_nothing(self):
        # Not asked: refused.
        self.send_window_to("/idle?start")
        self.launch_with_log()
        self.assertEqual(self.service.wait_report("refused", host=SERVICE)["name"], "NotAllowedError")
        # Refused by the user: denied, kept, and refused again.
        since = time.time()
        self.assertEqual(self.allow("alt+r")["state"], "denied")  # Refuser
        self.assertEqual(self.service.wait_report("refused", host=SERVICE, since=since)["name"], "NotAllowedError")
        with open(self.kept) as f:
            self.assertEqual(f.read(), "denied\n")
        self.set("SetIdle", True)
        self.set("SetLocked", True)
        # A quiet period, not a wait: a reading, which must not come, would
        # show in it.
        time.sleep(1)
        self.assertEqual(self.changes(), [])
        with open(self.log) as f:
            self.assertNotIn("GetIdletime", f.read())

    def test_the_answer_is_kept_and_taken_back_from_the_menu(self):
        os.makedirs(os.path.dirname(self.kept), exist_ok=True)
        with open(self.kept, "w") as f:
            f.write("granted\n")
        self.send_window_to("/idle?start")
        self.launch_with_log()
        self.wait_change("active", "unlocked", 0)
        # The application's menu says so; its fourth item, before Quit, takes
        # it back.
        wait_until(lambda: any("Indiquer au service quand vous êtes absent [x]" in line for line in self.ui()),
                   what="the menu's item")
        self.open_menu()
        mark = self.ui_mark()
        self.menu_keys("Down", "Down", "Down", "Down", "Return")
        wait_until(lambda: any("Indiquer au service quand vous êtes absent [ ]" in line for line in self.ui()[mark:]),
                   what="the item unchecked")
        with open(self.kept) as f:
            self.assertEqual(f.read(), "denied\n")
        since = time.time()
        self.set("SetIdle", True)
        # A quiet period, not a wait: a reading, which must not come, would
        # show in it.
        time.sleep(1)
        self.assertEqual(self.changes(since), [])


if __name__ == "__main__":
    main()
