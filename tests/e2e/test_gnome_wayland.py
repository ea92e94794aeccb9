"""The program as a native Wayland client of GNOME Shell: its window, how it
comes forward when launched again or when one of its notifications is
clicked, and the offline page."""

import os
import time

from gnome import GnomeEndToEnd
from harness import SERVICE, Response, main, wait_until

CREAM = "#f7f5ee"  # the offline page's background
SERVICE_BLUE = "#1f6f8b"


class WaylandTest(GnomeEndToEnd):
    display = "gnome-wayland"

    def test_the_window_opens_natively_at_its_size_under_its_name(self):
        load = self.start()
        self.assertEqual((load["innerWidth"], load["innerHeight"]), (1280, 840))
        window = self.desktop.window("Tessivo")
        self.assertTrue(window["wayland"], window)
        self.assertEqual(window["frame"][2], 1280)
        # The shell ties the window to the installed desktop entry.
        self.assertEqual(window["app"], "Tessivo")
        self.assertEqual(window["app_id"], "com.norvane.tessivo.desktop")
        self.assertEqual(window["wm_class"], "com.norvane.tessivo")
        self.assertEqual(self.desktop.focus_window_title(), "Tessivo")
        wait_until(lambda: self.desktop.window_colour("Tessivo", near_bottom=False) == SERVICE_BLUE,
                   interval=0.3, what="the service page on screen")

    def test_gnomes_own_idle_monitor_answers_a_page_the_user_allowed(self):
        # Allowed before; the page starts a detector at once. The program, a
        # Wayland client here, has no X11 to ask: only the shell's monitor
        # can answer (GetIdletime), and the page hears its first reading.
        state = os.path.join(self.desktop.xdg["XDG_STATE_HOME"], "com.norvane.tessivo")
        os.makedirs(state, exist_ok=True)
        with open(os.path.join(state, "idle-detection"), "w") as f:
            f.write("granted\n")
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><script>"
                 "var d = new IdleDetector(); d.onchange = function () {"
                 "  report('change', {user: d.userState, screen: d.screenState}); };"
                 "d.start({threshold: 600000}).catch(function (e) { report('refused', {name: e.name}); });"
                 "</script>"))
        self.program = self.launch()
        self.desktop.find_window("Tessivo")
        # Not ten minutes idle: at the desk, as the monitor says.
        change = self.service.wait_report("change", host=SERVICE)
        self.assertEqual((change["user"], change["screen"]), ("active", "unlocked"))

    def test_a_launch_with_the_shells_token_brings_the_window_forward(self):
        self.start()
        self.desktop.open_other_window("Autre")
        self.second_launch(XDG_ACTIVATION_TOKEN=self.desktop.activation_token())
        self.wait_in_front()
        self.assertFalse(self.desktop.window("Autre")["focused"])

        # From minimised, with the token where GNOME's own launcher puts it.
        self.desktop.activate("Autre")
        self.desktop.minimize("Tessivo")
        self.second_launch(DESKTOP_STARTUP_ID=self.desktop.activation_token())
        self.wait_in_front()
        self.assertFalse(self.desktop.window("Tessivo")["demands_attention"])
        self.assertEqual(len([w for w in self.desktop.windows() if w["title"] == "Tessivo"]), 1)

    def test_a_launch_without_a_token_asks_for_attention_and_takes_no_focus(self):
        self.start()
        self.desktop.open_other_window("Autre")
        self.second_launch()
        wait_until(lambda: self.desktop.window("Tessivo")["demands_attention"],
                   what="the window to ask for attention")
        # The shell says so, under the program's name, once it has refused
        # the focus; a click on that brings the window forward.
        ready = self.wait_notification("Tessivo")
        self.assertEqual(ready["body"], "“Tessivo” is ready")
        self.assertEqual(self.desktop.focus_window_title(), "Autre")
        self.assertFalse(self.desktop.window("Tessivo")["focused"])
        self.desktop.click_notification("Tessivo")
        self.wait_in_front()

    def test_a_click_on_a_notification_answers_the_page_and_asks_for_the_focus(self):
        # GNOME Shell 43 sends no activation token with a click on a
        # notification (only ActionInvoked), and a Wayland window may not take
        # the focus without one: the program's request to come forward leaves
        # it asking for attention, and the shell's "is ready" notification,
        # one click away, brings it forward.
        self.send_window_to_scenario({"listen": True, "notify": [{"title": "Regardez", "body": "Cliquez ici"}]})
        self.program = self.launch()
        self.desktop.find_window("Tessivo")
        self.service.wait_report("done", host=SERVICE)
        notification = self.wait_notification("Regardez")
        self.assertEqual((notification["source"], notification["body"]), ("Tessivo", "Cliquez ici"))
        self.desktop.open_other_window("Autre")
        self.desktop.minimize("Tessivo")

        since = time.time()
        self.desktop.click_notification("Regardez")
        event = self.service.wait_report("event", host=SERVICE, since=since)["event"]
        self.assertEqual((event["actionId"], event["notification"]["title"]), ("tap", "Regardez"))
        wait_until(lambda: self.desktop.window("Tessivo")["demands_attention"],
                   what="the window to ask for attention")
        self.assertEqual(self.desktop.focus_window_title(), "Autre")
        ready = self.wait_notification("Tessivo")
        self.assertEqual(ready["body"], "“Tessivo” is ready")
        self.desktop.click_notification("Tessivo")
        self.wait_in_front()

    def test_the_offline_page_shows_when_the_service_is_down(self):
        self.service.stop()
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><body style='background:%s'>service" % SERVICE_BLUE))
        self.launch()
        self.desktop.find_window("Tessivo")
        wait_until(lambda: self.desktop.window_colour("Tessivo") == CREAM, interval=0.3,
                   what="the offline page")
        self.service.start()
        wait_until(lambda: self.desktop.window_colour("Tessivo") == SERVICE_BLUE, timeout=30, interval=0.3,
                   what="the service page once it answers")


if __name__ == "__main__":
    main()
