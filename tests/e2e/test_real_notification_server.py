"""A smoke test against a real notification server from Debian (dunst), so
that what the fake server accepts is known to work with a real one."""

import json
import subprocess

from harness import SERVICE, EndToEnd, deadline, main, wait_until


class RealServerTest(EndToEnd):
    def dunstctl(self, *args):
        return subprocess.run(["dunstctl", *args], env=self.desktop.env(), capture_output=True, text=True,
                              timeout=deadline())

    def test_dunst_shows_our_notifications_and_reports_a_click(self):
        config = self.desktop.dir + "/dunstrc"
        with open(config, "w") as f:
            f.write("[global]\n    monitor = 0\n    follow = none\n")
        self.desktop._spawn(["dunst", "-config", config], "dunst")
        wait_until(lambda: self.dunstctl("is-paused").returncode == 0, what="dunst on the bus")

        scenario = {"listen": True, "notify": [{"title": "Premier", "body": "Fermé"},
                                               {"title": "Bonjour de Tessivo", "body": "Cliqué"}]}
        self.send_window_to_scenario(scenario)
        self.launch()
        self.desktop.find_window()
        self.service.wait_report("done", host=SERVICE)
        wait_until(lambda: self.dunstctl("count", "displayed").stdout.strip() == "2", what="both on screen")

        # A click on one answers the page; the other, closed, goes to
        # dunst's history as it was shown.
        self.dunstctl("action", "0")
        event = self.service.wait_report("event", host=SERVICE)["event"]
        self.assertEqual(event["actionId"], "tap")
        clicked = event["notification"]["title"]
        self.assertIn(clicked, ("Premier", "Bonjour de Tessivo"))
        self.dunstctl("close-all")
        wait_until(lambda: json.loads(self.dunstctl("history").stdout)["data"][0], what="dunst's history")
        kept = json.loads(self.dunstctl("history").stdout)["data"][0]
        closed = [entry for entry in kept if entry["summary"]["data"] != clicked]
        self.assertEqual(len(closed), 1, kept)
        self.assertEqual(closed[0]["appname"]["data"], "Tessivo")
        self.assertIn(closed[0]["body"]["data"], ("Fermé", "Cliqué"))


if __name__ == "__main__":
    main()
