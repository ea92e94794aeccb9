"""The standard Notification of a service page, end to end: its events,
its tag, its picture as pixels, text shown as written, typed replies, quiet
while the desktop asks for it, and what a hostile page cannot make of it."""

import json
import time
import urllib.parse

from harness import OTHER, SERVICE, EndToEnd, Response, main, wait_until


class StandardNotificationTest(EndToEnd):
    def open(self, scenario, *server_options, address=None):
        self.server = self.desktop.start_notification_server(*server_options)
        self.send_window_to(address or "/__test/standard-notification.html?scenario=" + scenario)
        self.program = self.launch_with_log()
        self.service.wait_report("started", host=SERVICE)

    def events(self, which=None):
        """The page's events (which, type) in the order the page heard them."""
        heard = sorted((r["data"] for r in self.service.reports if r["data"].get("kind") == "event"
                        and (which is None or r["data"]["which"] == which)), key=lambda d: d["order"])
        return [(d["which"], d["type"]) for d in heard]

    def wait_event(self, which, kind, timeout=None):
        wait_until(lambda: (which, kind) in self.events(), timeout=timeout, what=f"{which}: {kind} ({self.events()})")

    def test_events_tags_pictures_and_close(self):
        self.open("conversation")
        self.wait_event("quiet", "close")
        first, second, again, quiet = self.server.wait_calls(4)
        # The avatar, read by the page, reaches the desktop as its pixels.
        self.assertEqual(first["hints"]["image-data"], {"width": 64, "height": 64, "rowstride": 256, "has_alpha": True,
                                                        "bits": 8, "channels": 4, "bytes": 64 * 64 * 4,
                                                        "first_pixel": [200, 30, 40, 255]})
        self.assertEqual((first["app_name"], first["summary"], first["body"]), ("Tessivo", "Alice", "Salut"))
        self.assertEqual(first["hints"]["urgency"], 1)
        self.assertEqual(first["expire_timeout"], -1)
        self.assertNotIn("suppress-sound", first["hints"])
        # The same tag replaces it in place, quietly unless the page asks to
        # be heard again.
        self.assertEqual((second["replaces_id"], second["id"]), (first["id"], first["id"]))
        self.assertTrue(second["hints"]["suppress-sound"])
        self.assertEqual(again["replaces_id"], first["id"])
        self.assertNotIn("suppress-sound", again["hints"])
        # Silent, and kept until dealt with; the wide image is scaled down.
        self.assertTrue(quiet["hints"]["suppress-sound"])
        self.assertEqual((quiet["hints"]["urgency"], quiet["expire_timeout"]), (2, 0))
        self.assertEqual((quiet["hints"]["image-data"]["width"], quiet["hints"]["image-data"]["height"]), (128, 64))
        self.assertEqual([c["id"] for c in self.server.calls("CloseNotification")], [quiet["id"]])
        self.assertEqual(self.events("first"), [("first", "show"), ("first", "close")])
        self.assertEqual(self.events("quiet"), [("quiet", "show"), ("quiet", "close")])
        # A click on the desktop reaches the notification shown under that id
        # now, with its data, and the window comes forward.
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        self.server.control("InvokeAction", first["id"], "default")
        self.wait_event("again", "click")
        clicked = [r["data"] for r in self.service.reports if r["data"].get("type") == "click"]
        self.assertEqual(len(clicked), 1)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.desktop.window_property(self.window, "_NET_WM_STATE"),
                   what="the window back")
        self.server.control("Close", first["id"], 2)
        self.wait_event("again", "close")
        self.assertEqual(self.events("second"), [("second", "show"), ("second", "close")])

    def test_text_is_shown_as_written(self):
        self.open("markup", "--capabilities", "actions,body,body-markup,body-hyperlinks")
        shown = self.server.wait_calls(1)[0]
        self.assertEqual(shown["summary"], "<b>Titre</b>")
        self.assertEqual(shown["body"],
                         "&lt;b&gt;gras&lt;/b&gt; &lt;a href=&quot;https://evil.example/&quot;&gt;lien&lt;/a&gt; "
                         "&amp; &lt;i&gt;x")

    def test_hostile_pictures_go_without_the_picture_and_lose_no_notification(self):
        self.service.route(SERVICE, "/__test/huge.png", lambda request: Response(
            200, b"\x89PNG\r\n\x1a\n" + b"\0" * (10 * 1024 * 1024), "image/png"))
        # A picture that stalls: the server holds its body back (its pace,
        # not a wait).
        self.service.route(SERVICE, "/__test/stalls.png", lambda request: Response(
            200, b"", "image/png", headers=[("Content-Length", "100000")], chunks=iter(lambda: time.sleep(30), 1)))
        self.service.route(SERVICE, "/__test/to-file.png", lambda request: Response(
            302, b"", headers=[("Location", "file:///etc/passwd")]))
        self.service.route(SERVICE, "/__test/to-own-scheme.png", lambda request: Response(
            302, b"", headers=[("Location", "tessivo://localhost/index.html")]))
        self.open("pictures")
        calls = self.server.wait_calls(8)
        self.assertEqual(sorted(c["summary"] for c in calls), ["Image %d" % i for i in range(8)])
        self.assertTrue(all("image-data" not in c["hints"] for c in calls), [c["hints"] for c in calls])
        # The SVG's own reference was never fetched.
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])

    def test_a_sub_frame_reaches_no_desktop(self):
        self.open("frame")
        permission = self.service.wait_report("frame", host=SERVICE)["permission"]
        self.assertEqual(permission, "denied")
        # A quiet period, not a wait: a notification, which must not come, would show in it.
        time.sleep(1)
        self.assertEqual(self.server.calls(), [])

    def test_a_service_workers_notifications_do_not_go_round_the_program(self):
        # The engine would show them itself, over its own connection to the
        # desktop, out of the program's reach: without its permission they
        # are refused, and the page is told.
        self.server = self.desktop.start_notification_server()
        self.send_window_to("/__test/service-worker.html")
        self.launch_with_log()
        probe = self.service.wait_report("probe", host=SERVICE)
        self.assertTrue(probe["registered"])
        self.assertEqual(probe["showNotification"],
                         "rejected: TypeError: Registration does not have permission to show notifications")
        # A quiet period, not a wait: a notification, which must not come, would show in it.
        time.sleep(1)
        self.assertEqual(self.server.calls(), [])

    def test_a_flood_of_notifications_with_pictures_that_never_come(self):
        self.open("flood")
        self.service.wait_report("flooded", host=SERVICE)
        # Four pictures at once, two seconds each: all 300 arrive in time,
        # without their pictures, and the program answers.
        calls = self.server.wait_calls(300, timeout=200)
        self.assertEqual(len(calls), 300)
        stalled = [r for r in self.service.requests if r["path"] == "/__test/stalls.png"]
        self.assertLessEqual(len(stalled), 300)
        self.assertTrue(self.program.running())


class ReplyTest(EndToEnd):
    PAGE = """<!doctype html><script src="/__test/report.js"></script><script>
      var api = window.__TESSIVO__.notification;
      api.registerActionTypes([{id: "message", actions: [
          {id: "open", title: "Ouvrir"},
          {id: "reply", title: "Répondre", input: true, inputPlaceholder: "Votre réponse", inputButtonTitle: "Envoyer"}]}])
        .then(function () { return api.onAction(function (event) { report("action", {event: event}); }); })
        .then(function () { api.sendNotification({title: "Léa", body: "On se voit ?", actionTypeId: "message"});
                            api.sendNotification({title: "Léa", body: "À midi ?", actionTypeId: "message"});
                            report("sent"); });
    </script>"""

    def actions(self):
        return [r["data"]["event"] for r in self.service.reports if r["data"].get("kind") == "action"]

    def start(self, *server_options):
        self.server = self.desktop.start_notification_server(*server_options)
        self.service.route(SERVICE, "/", lambda request: Response(200, self.PAGE))
        self.program = self.launch_with_log()
        self.service.wait_report("sent", host=SERVICE)
        return self.server.wait_calls(2)

    def test_a_reply_typed_in_the_notification_where_the_server_takes_one(self):
        shown, _ = self.start("--capabilities", "actions,body,inline-reply")
        self.assertEqual(shown["actions"], ["default", "", "0", "Ouvrir", "inline-reply", "Répondre"])
        self.assertEqual(shown["hints"]["x-kde-reply-placeholder-text"], "Votre réponse")
        self.assertEqual(shown["hints"]["x-kde-reply-submit-button-text"], "Envoyer")
        # Forged: another notification's id, a reply past 4 KiB. Nothing.
        self.server.control("Reply", shown["id"] + 100, "pas pour toi")
        self.server.control("Reply", shown["id"], "x" * 5000)
        # A quiet period, not a wait: an answer, which must not come, would show in it.
        time.sleep(1)
        self.assertEqual(self.actions(), [])
        self.server.control("Reply", shown["id"], "Oui, à midi")
        wait_until(self.actions, what="the reply")
        event = self.actions()[0]
        self.assertEqual((event["actionId"], event["inputValue"]), ("reply", "Oui, à midi"))
        self.assertEqual(event["notification"]["title"], "Léa")
        self.assertNotIn("reply asked Léa", self.ui())

    def test_a_reply_typed_in_the_window_where_the_server_takes_none(self):
        shown, second = self.start("--capabilities", "actions,body")
        self.assertEqual(shown["actions"], ["default", "", "0", "Ouvrir", "1", "Répondre"])
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        mark = self.ui_mark()
        self.server.control("InvokeAction", shown["id"], "1")
        self.wait_ui("reply asked Léa", after=mark)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.desktop.window_property(self.window, "_NET_WM_STATE"),
                   what="the window back")
        # An empty reply sends nothing; Escape cancels.
        self.key("Return")
        self.key("Escape")
        self.wait_ui("reply cancelled")
        # A quiet period, not a wait: an answer, which must not come, would show in it.
        time.sleep(0.5)
        self.assertEqual(self.actions(), [])
        # The next one: typed and sent, once the field has the keyboard.
        mark = self.ui_mark()
        self.server.control("InvokeAction", second["id"], "1")
        self.wait_ui("reply asked Léa", after=mark)
        self.wait_ui("reply has the keyboard", after=mark)
        self.desktop.x(["xdotool", "type", "--delay", "20", "Bien reçu"])
        self.key("Return")
        self.wait_ui("reply sent")
        wait_until(self.actions, what="the reply")
        self.assertEqual((self.actions()[0]["actionId"], self.actions()[0]["inputValue"]), ("reply", "Bien reçu"))


class QuietTest(EndToEnd):
    PAGE = """<!doctype html><script src="/__test/report.js"></script><script>
      var t = setInterval(function () { fetch('/go').then(function (r) { return r.text(); }).then(function (n) {
        if (n) { new Notification('Message ' + n); report('raised', {n: n}); } }); }, 200);
    </script>"""

    def test_no_sound_and_no_call_for_attention_while_the_desktop_asks_for_quiet(self):
        server = self.desktop.start_notification_server("--inhibited")
        portal = self.desktop.start_settings_portal()
        pending = []
        self.service.route(SERVICE, "/go", lambda request: Response(200, pending.pop() if pending else ""))
        self.service.route(SERVICE, "/", lambda request: Response(200, self.PAGE))
        self.launch_with_log()

        def raise_one(n):
            since = time.time()
            pending.append(str(n))
            self.service.wait_report("raised", host=SERVICE, since=since)
            return server.wait_calls(n)[-1]

        def urgent():
            return "urgency hint bit is set" in self.desktop.window_property(self.window, "WM_HINTS")

        # Another window in front, so that a notification would call for attention.
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        # KDE's do not disturb: the server files it; nothing else.
        self.wait_ui("desktop quiet")
        raise_one(1)
        raise_one(2)
        # A quiet period, not a wait: a call for attention, which must not
        # come, would show in it.
        time.sleep(1.5)
        self.assertFalse(urgent())
        # Off again: the window calls for attention.
        mark = self.ui_mark()
        server.control("SetInhibited", "false")
        self.wait_ui("desktop not quiet", after=mark)
        raise_one(3)
        wait_until(urgent, what="the urgency hint")
        # GNOME's do not disturb, through the Settings portal.
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        wait_until(lambda: not urgent(), what="the hint gone")
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        mark = self.ui_mark()
        self.desktop.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.tessivo.FakeSettings.SetShowBanners", "false")
        self.wait_ui("desktop quiet", after=mark)
        shown = raise_one(4)
        # A quiet period, not a wait: a call for attention, which must not
        # come, would show in it.
        time.sleep(1.5)
        self.assertFalse(urgent())
        self.assertTrue(shown["hints"].get("suppress-sound"))


if __name__ == "__main__":
    main()
