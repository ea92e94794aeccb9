"""The script bridge from real pages: exactly the granted commands get
through, for exactly the granted pages, and who is calling is the engine's
to say, never the page's."""

import json
import urllib.parse

from harness import OTHER, SERVICE, EndToEnd, Response, main

ACL = "Command {} not allowed by ACL"
NOT_FOUND = "Command {} not found"

# (command, arguments, expected outcome) for a page of the service.
SERVICE_CALLS = [
    ("plugin:notification|is_permission_granted", {}, (True, True)),
    ("plugin:notification|request_permission", {}, (True, "granted")),
    # Granted, but not answered on this platform.
    *[("plugin:notification|" + name, {}, (False, NOT_FOUND.format(name)))
      for name in ("cancel", "get_pending", "get_active", "list_channels", "create_channel", "delete_channel",
                   "check_permissions", "batch", "permission_state")],
    # The page's standard Notification goes through this one.
    ("plugin:notification|show", {}, (False, "command show missing required key options")),
    # Arguments: missing, and of the wrong type.
    ("plugin:notification|register_listener", {"handler": "__CHANNEL__:1"},
     (False, "command register_listener missing required key event")),
    ("plugin:notification|register_listener", {"event": 5, "handler": "__CHANNEL__:1"},
     (False, "invalid argument event of command register_listener: expected a string")),
    ("plugin:notification|remove_listener", {"event": "actionPerformed", "channelId": "seven"},
     (False, "invalid argument channelId of command remove_listener: "
             "expected a channel id (an integer from 0 to 4294967295)")),
    ("plugin:notification|remove_listener", {"event": "actionPerformed", "channelId": 7}, (True, None)),
    # Never granted: the opener, one command of each core member, and keys
    # of no facility at all.
    *[(key, {}, (False, ACL.format(key))) for key in (
        "plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
        "plugin:event|listen", "plugin:event|emit", "plugin:window|minimize", "plugin:webview|print",
        "plugin:menu|new", "plugin:path|resolve_directory", "plugin:image|new", "plugin:tray|new",
        "plugin:app|version", "plugin:resources|close", "plugin:notification|NOTIFY", "notify", "")],
]

ALLOWED = [["plugin:notification|is_permission_granted", {}], ["plugin:notification|request_permission", {}]]


def page(host, calls, scheme="https", path="/__test/bridge.html", **extra):
    query = urllib.parse.urlencode(dict(calls=json.dumps(calls), **extra))
    return f"{scheme}://{host}{path}?{query}"


class BridgeTest(EndToEnd):
    def open(self, address):
        """Starts the program on the service, which sends the window on to `address`."""
        self.send_window_to(address)
        return self.launch()

    def test_a_service_page_gets_exactly_what_is_granted(self):
        calls = [[command, args] for command, args, _ in SERVICE_CALLS]
        self.open(page(SERVICE, calls, kind="service") + "#fragment")
        report = self.service.wait_report("service", host=SERVICE)
        self.assertEqual(report["frame"], "top")
        outcomes = [(r["ok"], r["value"] if r["ok"] else r["error"]) for r in report["results"]]
        for (command, args, expected), outcome in zip(SERVICE_CALLS, outcomes):
            self.assertEqual(outcome, expected, f"{command} {args}")

        # The global API object and its members exist before the page's own
        # first script; the page may still extend Object.prototype.
        first = report["firstScript"]
        self.assertEqual(first["internals"], "object")
        self.assertEqual(first["api"], "object")
        self.assertTrue(first["notification"])
        self.assertTrue(first["opener"])
        self.assertEqual(first["members"], ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray",
                                            "webview", "webviewWindow", "window"])
        self.assertFalse(first["messageHandler"], "the page world must not see the native message handler")
        self.assertTrue(report["prototypeOpen"])

    def test_another_port_of_the_service_host_is_refused(self):
        # The window keeps any address of the service's host, whatever its
        # port; only its https pages on the default port may call. (Plain
        # http never shows: it is loaded as https.) Other hosts never load
        # in the window: the access check's unit table covers them.
        self.open(page(SERVICE + ":8443", ALLOWED, kind="other-port"))
        report = self.service.wait_report("other-port", host=SERVICE)
        outcomes = [(r["ok"], r["value"] if r["ok"] else r["error"]) for r in report["results"]]
        self.assertEqual(outcomes, [(False, ACL.format(c[0])) for c in ALLOWED])

    def test_a_page_cannot_claim_another_address(self):
        # A page the check refuses forges a call whose text names the
        # service's https address as its own; the bridge judges it on the
        # page's real one.
        self.open(page(SERVICE + ":8443", [], kind="forger", forge="1"))
        report = self.service.wait_report("forger", host=SERVICE)
        replies = [json.loads(r) for r in report["forgedReplies"]]
        self.assertEqual(replies, [{"id": 999999, "ok": False,
                                    "error": ACL.format("plugin:notification|is_permission_granted")}])
        self.assertFalse(report["firstScript"]["messageHandler"])

    def test_frames_never_reach_the_bridge(self):
        query = "forge=1&calls=" + urllib.parse.quote(json.dumps(ALLOWED)) + "&kind="
        html = f"""<!doctype html><title>frames</title>
<iframe src="https://{SERVICE}/__test/bridge.html?{query}same-origin"></iframe>
<iframe src="https://{SERVICE}:8443/__test/bridge.html?{query}cross-origin"></iframe>
<iframe src="https://{SERVICE}/__test/bridge.html?{query}sandboxed" sandbox="allow-scripts"></iframe>
<iframe src="https://{OTHER}/__test/bridge.html?{query}other-host"></iframe>
<iframe srcdoc="<script src=&quot;/__test/report.js&quot;></script><script>report('srcdoc')</script>"></iframe>"""
        self.service.route(SERVICE, "/frames", lambda request: Response(200, html))
        self.open(f"https://{SERVICE}/frames")
        for kind, origin in (("same-origin", "https://service.localhost"), ("cross-origin", "https://service.localhost:8443"),
                             ("sandboxed", "null")):
            report = self.service.wait_report(kind, host=SERVICE)
            self.assertEqual((report["frame"], report["origin"]), ("frame", origin), kind)
            self.assertEqual([r["error"] for r in report["results"]], ["unreachable", "unreachable"], kind)
            self.assertEqual(report["forgedReplies"], [], kind)
            self.assertFalse(report["firstScript"]["messageHandler"], kind)
        # Frames of other hosts and srcdoc documents do not load at all.
        self.assertEqual(self.service.requests_to(OTHER, "/__test/bridge.html"), [])
        self.assertFalse([r for r in self.service.reports if r["data"].get("kind") == "srcdoc"])


if __name__ == "__main__":
    main()
