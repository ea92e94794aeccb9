"""A page's notification, from its `new Notification(...)` to the `Notify`
call on the bus: the program and Chromium in app mode on the same page, the
same fake notification server and the same bus, without an icon and with a
64 KiB one; and the program's UI process memory across 1,000 notifications
with that icon.
"""

import json
import os
import shutil
import subprocess
import time

from bench_common import HERE, SERVICE, rollup_kib
import bench_site
from harness import Response, wait_until

ICON_PATH = "/__bench/icon-64k.png"
# Pictures never shown before: the icon's pixels, with bytes of their own
# (a text chunk naming each), so that nothing made of one serves another.
FIRST_PREFIX = "/__bench/icon-first-"
ICON_SIZE = 64 * 1024
# Not counted: the first notifications of a contender open its bus connection
# and its picture decoders.
WARM_UP = 6
# After each notification's show event, before the next: enough that none
# waits behind the one before.
GAP_MS = 50
MEMORY_GAP_MS = 10


def grant_notifications(profile, origin):
    """A Chromium profile in which `origin` may notify: the content setting
    as Chromium records it in the profile's Preferences once the user has
    allowed it."""
    default = os.path.join(profile, "Default")
    os.makedirs(default, exist_ok=True)
    # Chromium's time for settings: microseconds since 1601.
    modified = str(int((time.time() + 11644473600) * 1_000_000))
    preferences = {"profile": {"content_settings": {"exceptions": {"notifications": {
        origin + ":443,*": {"last_modified": modified, "setting": 1}}}}}}
    with open(os.path.join(default, "Preferences"), "w") as f:
        json.dump(preferences, f)


def granted_in(profile, origin):
    """What Chromium left in its profile for `origin`'s notifications."""
    try:
        with open(os.path.join(profile, "Default", "Preferences")) as f:
            preferences = json.load(f)
    except (OSError, ValueError):
        return None
    exceptions = preferences.get("profile", {}).get("content_settings", {}).get("exceptions", {})
    return exceptions.get("notifications", {}).get(origin + ":443,*")


class NotifyLatency:
    """Bench's notification latency and memory; the desktop, the service and
    the contenders are BenchBase's."""

    def notify_icon(self):
        """The icon, made once and served from the page's own origin."""
        if not hasattr(self, "_notify_icon"):
            self._notify_icon = bench_site.noisy_png(256, ICON_SIZE)
            self.service.route(SERVICE, ICON_PATH, lambda request: Response(200, self._notify_icon, "image/png"))
            self.service.route(SERVICE, FIRST_PREFIX + "*", lambda request: Response(
                200, bench_site.with_text(self._notify_icon, request["path"]), "image/png"))
        return self._notify_icon

    def notify_page(self, **config):
        page = open(os.path.join(HERE, "pages", "notify_latency.html")).read()
        start, end = page.index("/*CONFIG*/"), page.index("/*END*/") + len("/*END*/")
        return (page[:start] + json.dumps(config) + page[end:]).encode()

    def notify_start(self, name, page):
        """The contender on `page`, once the page has said whether it may
        notify: its folder, its process and the page's report."""
        since = time.time()
        if name == "ours":
            folder, env, process = self.with_program(page)
        else:
            folder, env = self.fresh_env()
            profile = os.path.join(folder, "profile")
            grant_notifications(profile, f"https://{SERVICE}")
            self.serve_isolated(page)
            # The desktop's bus, and so the same notification server.
            process = subprocess.Popen(dict(self.contenders())[name](profile), env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        try:
            ready = self.service.wait_report("notify-ready", since=since, timeout=90)
        except TimeoutError:
            self.notify_stop(folder, process)
            raise
        return folder, process, ready

    def notify_stop(self, folder, process):
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)

    def notify_latency_run(self, name, server, count):
        """`count` notifications of each kind, alternating, on one contender:
        each one's latency in ms by its title, or why there are none."""
        self.notify_icon()
        first_call = len(server.calls())
        since = time.time()
        folder, process, ready = self.notify_start(name, self.notify_page(
            count=count, warm=WARM_UP, gap=GAP_MS, icon=ICON_PATH, first=FIRST_PREFIX, memory=False))
        try:
            if ready["permission"] != "granted":
                return {"failed": f"the page's Notification.permission was {ready['permission']!r}"}
            # Each takes its gap and its own time, and at worst the page's
            # wait of 3 s for an event that never comes.
            sent = self.service.wait_report("notify-sent", since=since, timeout=60 + count * 3 * 3.2)
            titles = set(sent["sent"])

            def received():
                return {c["summary"]: c["time"] for c in server.calls()[first_call:] if c["summary"] in titles}
            try:
                wait_until(lambda: len(received()) == len(titles), timeout=10, what="every Notify call")
            except TimeoutError:
                pass
            calls = received()
            # What each contender makes of the icon on the bus.
            icon_hints = next((sorted(c["hints"]) for c in server.calls()[first_call:]
                               if c["summary"].startswith("i-")), [])
            # Whether it fetched the icon for each notification, as the page's
            # own script does.
            icon_requests = len([r for r in self.service.requests_to(SERVICE, ICON_PATH) if r["time"] >= since])
            if name != "ours":
                # Whether the permission was read as the profile gives it.
                granted = granted_in(os.path.join(folder, "profile"), f"https://{SERVICE}")
            else:
                granted = None
        finally:
            self.notify_stop(folder, process)
        if not calls:
            return {"failed": f"no Notify call of its {len(titles)} notifications reached the notification server "
                              f"within 10 s (the page saw {sent['outcomes']})"}
        # The page's clock put on the server's (the page's own measure of the
        # gap, before and after).
        offset = sum(sent["offsets"]) / len(sent["offsets"])
        latency = {title: calls[title] * 1000 - (at + offset) for title, at in sent["sent"].items() if title in calls}
        return {"latency": latency, "missing": len(titles) - len(calls), "outcomes": sent["outcomes"],
                "offsets": sent["offsets"], "user_agent": ready["userAgent"], "isolated": ready["isolated"],
                "kept_in_profile": granted, "icon_hints": icon_hints, "icon_requests": icon_requests}

    def notify_memory(self, server, count):
        """The program's UI process (PSS and its anonymous part, KiB) once
        settled after its first notifications, at its highest while `count`
        notifications with the icon go one after the other, and once settled
        after them."""
        self.notify_icon()
        self.service.unroute(SERVICE, "/__bench/notify-go")
        first_call = len(server.calls())
        since = time.time()
        folder, process, ready = self.notify_start("ours", self.notify_page(
            count=count, warm=WARM_UP, gap=MEMORY_GAP_MS, icon=ICON_PATH, first=FIRST_PREFIX, memory=True))
        ui = process.pid
        try:
            self.service.wait_report("notify-warm", since=since, timeout=60)
            time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
            before = rollup_kib(ui)
            peak = dict(before)
            started = time.time()
            self.service.route(SERVICE, "/__bench/notify-go", lambda request: Response(200, "go", "text/plain"))
            while True:
                now = rollup_kib(ui)
                peak = {key: max(value, now.get(key, 0)) for key, value in peak.items()}
                try:
                    done = self.service.wait_report("notify-done", since=started, timeout=0.5)
                    break
                except TimeoutError:
                    if time.time() - started > 60 + count * 3.1:
                        raise
            seconds = time.time() - started
            try:
                server.wait_calls(first_call + WARM_UP + count, timeout=10)
            except TimeoutError:
                pass
            arrived = sum(1 for c in server.calls()[first_call:] if c["summary"].startswith("m-"))
            time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
            after = rollup_kib(ui)
        finally:
            self.service.unroute(SERVICE, "/__bench/notify-go")
            self.notify_stop(folder, process)
        return {"count": count, "arrived": arrived, "outcomes": done["outcomes"], "seconds": seconds,
                **{f"{moment}_{key}_kib": reading[field] for moment, reading in
                   (("before", before), ("peak", peak), ("after", after))
                   for key, field in (("pss", "Pss"), ("anon", "Pss_Anon"), ("file", "Pss_File"))}}

    def notify_latency(self):
        """Both contenders in turn over the rounds, the notifications shared
        out between the rounds; then the program's memory."""
        options = self.options
        server = self.desktop.start_notification_server()
        # The server outlives each contender's run: not one of the orphans
        # a run's end takes down with it.
        self.infra.add(server.process.pid)
        try:
            names = [n for n, _ in self.contenders() if n in ("ours", "chromium")]
            rounds = max(1, options.notify_rounds)
            per_round = max(1, options.notify_count // rounds)
            result = {"icon_bytes": len(self.notify_icon()), "count": per_round * rounds, "rounds": rounds,
                      "gap_ms": GAP_MS, "warm_up": WARM_UP, "runs": [], "failed": {}}
            for round_ in range(rounds):
                for name in names:
                    if name in result["failed"]:
                        continue
                    run = self.notify_latency_run(name, server, per_round)
                    if "failed" in run:
                        result["failed"][name] = run["failed"]
                        print(f"  {name}: {run['failed']}", flush=True)
                        continue
                    run.update(contender=name, round=round_)
                    result["runs"].append(run)
                    print(f"  round {round_} {name}: {len(run['latency'])} at the server, {run['missing']} missing, "
                          f"page clock offset {run['offsets']}", flush=True)
            result["memory"] = memory = self.notify_memory(server, options.notify_memory_count)
            print(f"  memory: {memory['count']} notifications with the icon, {memory['arrived']} at the server; UI process "
                  f"PSS {memory['before_pss_kib']} KiB before, {memory['peak_pss_kib']} at most, "
                  f"{memory['after_pss_kib']} after; its anonymous part {memory['before_anon_kib']}, "
                  f"{memory['peak_anon_kib']}, {memory['after_anon_kib']}",
                  flush=True)
        finally:
            # The section's own server: the next section starts its own,
            # which could not take the service's name while this one held it.
            server.process.terminate()
            server.process.wait()
            self.serve_bench_page(None)
        return result
