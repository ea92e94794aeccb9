"""The program as an X11 client of Xwayland under GNOME Shell: how its window
comes forward when launched again or when one of its notifications is
clicked, another program's window holding the focus before."""

import time

from gnome import GnomeEndToEnd
from harness import SERVICE, main


class XwaylandTest(GnomeEndToEnd):
    display = "gnome-xwayland"

    def test_the_window_is_an_x11_window_of_the_program(self):
        load = self.start()
        self.assertEqual((load["innerWidth"], load["innerHeight"]), (1280, 840))
        window = self.desktop.window("Tessivo")
        self.assertFalse(window["wayland"], window)
        self.assertEqual((window["app"], window["wm_class"]), ("Tessivo", "com.norvane.tessivo"))

    def test_a_launch_with_the_shells_token_brings_the_window_forward(self):
        self.start()
        self.desktop.open_other_window("Autre")
        self.second_launch(DESKTOP_STARTUP_ID=self.desktop.activation_token())
        self.wait_in_front()

        self.desktop.activate("Autre")
        self.desktop.minimize("Tessivo")
        self.second_launch(XDG_ACTIVATION_TOKEN=self.desktop.activation_token())
        self.wait_in_front()
        self.assertFalse(self.desktop.window("Tessivo")["demands_attention"])

    def test_a_launch_without_a_token_brings_the_window_forward(self):
        # On X11 the program asks with the X server's time, later than the
        # user's last action: the shell lets it come forward.
        self.start()
        self.desktop.open_other_window("Autre")
        self.desktop.minimize("Tessivo")
        self.second_launch()
        self.wait_in_front()
        # The attention it asked for in case it was refused ends with the
        # focus, and the shell has nothing to say about it.
        self.wait_ui("attention not needed")
        window = self.desktop.window("Tessivo")
        self.assertFalse(window["urgent"] or window["demands_attention"], window)
        self.assertEqual(self.desktop.notifications(), [])

    def test_a_click_on_a_notification_brings_the_window_forward(self):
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
        self.wait_in_front()


if __name__ == "__main__":
    main()
