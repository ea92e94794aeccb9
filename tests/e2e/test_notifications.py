"""Notifications from a service page to the desktop's notification service
(the fake one), and the user's answers back to the page."""

import time

from harness import SERVICE, EndToEnd, main, wait_until

INVITE = [{"id": "invite", "actions": [{"id": "accept", "title": "Accepter"}, {"id": "decline", "title": "Refuser"}]}]


class NotificationTest(EndToEnd):
    def open(self, scenario, server_options=()):
        self.server = self.desktop.start_notification_server("--tokens", *server_options)
        self.send_window_to_scenario(scenario)
        self.program = self.launch()
        self.window = self.desktop.find_window()
        return self.service.wait_report("done", host=SERVICE)

    def events(self):
        return [r["data"]["event"] for r in self.service.reports if r["data"].get("kind") == "event"]

    def test_without_a_listener_a_notification_has_no_buttons(self):
        done = self.open({"types": INVITE, "notify": [{"title": "Bonjour", "actionTypeId": "invite"}, {}]})
        self.assertEqual(done["results"], [{"ok": True, "value": None}] * 3)
        first, second = self.server.wait_calls(2)[:2]
        self.assertEqual((first["app_name"], first["summary"], first["body"]), ("Tessivo", "Bonjour", ""))
        self.assertEqual(first["actions"], ["default", ""])
        self.assertNotIn("sound-name", first["hints"])
        self.assertEqual(second["summary"], "Tessivo")

    def test_the_users_choice_reaches_the_pages_listener(self):
        self.open({"types": INVITE, "listen": True,
                   "notify": [{"id": 1, "title": "Réunion", "actionTypeId": "invite"}, {"id": 2}, {"id": 3}]})
        calls = self.server.wait_calls(3)
        self.assertEqual(calls[0]["actions"], ["default", "", "0", "Accepter", "1", "Refuser"])
        self.server.control("InvokeAction", calls[0]["id"], "1")   # the second button
        self.server.control("InvokeAction", calls[1]["id"], "default")  # a click on the body
        self.server.control("Close", calls[2]["id"], 2)  # dismissed: no event
        wait_until(lambda: len(self.events()) >= 2, what="two events")
        # A quiet period, not a wait: an event for the dismissed one, which
        # must not come, would show in it.
        time.sleep(1)
        # Events of different notifications may come in any order.
        events = sorted(self.events(), key=lambda e: e["notification"]["id"])
        self.assertEqual([e["actionId"] for e in events], ["decline", "tap"])
        self.assertEqual(events[0]["inputValue"], None)
        self.assertEqual(events[0]["notification"]["id"], 1)
        self.assertEqual(events[0]["notification"]["title"], "Réunion")
        self.assertEqual(len(events[0]["notification"]), 23)
        self.assertEqual(events[1]["notification"]["title"], None)

    def test_after_a_reload_the_old_listener_is_gone(self):
        self.open({"types": INVITE, "listen": True, "then": {"notify": [{"actionTypeId": "invite"}]}})
        self.service.wait_report("done", host=SERVICE, where=lambda d: d["load"] == 1)
        call = self.server.wait_calls(1)[0]
        self.assertEqual(call["actions"], ["default", ""])  # nobody listens: no buttons
        self.server.control("InvokeAction", call["id"], "default")
        # A quiet period, not a wait: an event, which must not come, would show in it.
        time.sleep(1.5)
        self.assertEqual(self.events(), [])

    def test_a_bad_option_is_refused_and_nothing_is_shown(self):
        done = self.open({"notify": [{"title": "x", "silent": None}, {"id": 1.5}]})
        self.assertEqual(done["results"], [
            {"ok": False, "error": "invalid argument options of command notify: "
                                   "key \"silent\": expected a boolean, found null"},
            {"ok": False, "error": "invalid argument options of command notify: "
                                   "key \"id\": expected a 32-bit integer, found a number with a fraction"},
        ])
        # A quiet period, not a wait: a notification, which must not come, would show in it.
        time.sleep(1)
        self.assertEqual(self.server.calls(), [])

    def test_a_click_brings_the_window_to_the_front(self):
        self.open({"notify": [{"title": "Regardez"}]})
        call = self.server.wait_calls(1)[0]
        self.desktop.x(["xdotool", "windowminimize", "--sync", self.window])
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.desktop.window_property(self.window, "_NET_WM_STATE"),
                   what="the window to be minimised")
        self.server.control("InvokeAction", call["id"], "default")

        def in_front():
            active = self.desktop.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout.split()[-1]
            hidden = "_NET_WM_STATE_HIDDEN" in self.desktop.window_property(self.window, "_NET_WM_STATE")
            return not hidden and int(active, 16) == int(self.window)

        wait_until(in_front, what="the window in front")


if __name__ == "__main__":
    main()
