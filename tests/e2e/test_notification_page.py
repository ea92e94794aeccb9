"""The page's standard Notification interface and NotificationApi, from a
real service page down to the (fake) desktop notification service."""

import time

from harness import SERVICE, EndToEnd, main


class NotificationPageTest(EndToEnd):
    def open(self, address):
        self.server = self.desktop.start_notification_server()
        self.send_window_to(address)
        self.launch()
        self.desktop.find_window()

    def test_the_standard_interface_and_the_api_reach_the_desktop(self):
        self.open("/__test/notification-page.html")
        done = self.service.wait_report("done", host=SERVICE)
        self.assertEqual(done["atFirstScript"], "default")
        self.assertEqual(done["later"], "granted")
        self.assertEqual(done["writeError"], "Readonly property")
        self.assertTrue(done["frozen"])
        self.assertEqual(done["requestPermission"], {"ok": True, "value": "granted"})
        self.assertEqual(done["handle"], {"event": "actionPerformed", "channelId": "number"})
        commands = done["commands"]
        for name, short in (("cancel", "cancel"), ("cancelAll", "cancel"), ("pending", "get_pending"),
                            ("active", "get_active"), ("channels", "list_channels"),
                            ("createChannel", "create_channel"), ("removeChannel", "delete_channel")):
            self.assertEqual(commands[name], {"ok": False, "error": f"Command {short} not found"}, name)
        for name in ("removeActive", "removeAllActive"):
            self.assertEqual(commands[name], {"ok": True, "value": None}, name)
        self.assertEqual(commands["isPermissionGranted"], {"ok": True, "value": True})

        calls = self.server.wait_calls(7)
        shown = [(c["summary"], c["body"]) for c in calls]
        self.assertEqual(shown[:5], [("Bonjour", ""), ("Tessivo", ""), ("Avec options", "corps"), ("Texte", ""),
                                     ("Objet", "Corps")])
        self.assertTrue(all("sound-name" not in c["hints"] for c in calls))
        # The page listens now: the last two carry the action type's buttons.
        meeting, untitled = calls[5], calls[6]
        self.assertEqual(meeting["summary"], "Réunion")
        self.assertEqual(meeting["actions"], ["default", "", "0", "Accepter", "1", "Refuser"])
        self.server.control("InvokeAction", meeting["id"], "1")
        chosen = self.service.wait_report("action", host=SERVICE)["event"]
        self.assertEqual(chosen["actionId"], "decline")
        self.assertIsNone(chosen["inputValue"])
        self.assertEqual(len(chosen["notification"]), 23)
        self.assertEqual(chosen["notification"]["title"], "Réunion")
        self.assertEqual(chosen["notification"]["actionTypeId"], "invite")

        since = time.time()
        self.server.control("InvokeAction", untitled["id"], "default")
        tapped = self.service.wait_report("action", host=SERVICE, since=since)["event"]
        self.assertEqual(tapped["actionId"], "tap")
        self.assertIsNone(tapped["notification"]["title"])  # the page's own: none
        # A quiet period, not a wait: a call that must not come would show in it.
        time.sleep(0.5)
        self.assertFalse([r for r in self.service.reports if r["data"].get("kind") == "received-called"])

    def test_a_page_the_access_table_refuses_stays_at_default_and_shows_nothing(self):
        self.open("https://service.localhost:8443/__test/notification-page.html?mode=refused")
        refused = self.service.wait_report("refused", host=SERVICE)
        self.assertEqual((refused["atFirstScript"], refused["later"]), ("default", "default"))
        self.assertFalse([r for r in self.service.reports if r["data"].get("kind") == "threw"])
        # A quiet period, not a wait: a notification that must not come would show in it.
        time.sleep(0.5)
        self.assertEqual(self.server.calls(), [])


if __name__ == "__main__":
    main()
