"""The running program in use: its script bridge's round trips,
notifications one at a time and in a burst, and a day of use compressed (the
soak).
"""

import json
import os
import shutil
import time

from bench_common import HERE, SERVICE, count_files, pss_kib
from harness import Response


class InUse:
    """Bench's bridge and notification figures; the running program is
    BenchBase's."""

    def bridge(self):
        """The bridge page's figures, once per program, --bridge-runs programs."""
        page = open(os.path.join(HERE, "pages", "bridge.html"), "rb").read()
        runs = []
        for _ in range(max(1, self.options.bridge_runs)):
            since = time.time()
            folder, env, process = self.with_program(page)
            runs.append(self.service.wait_report("bridge", since=since, timeout=120))
            self.stop_tree(self.tree(process.pid))
            shutil.rmtree(folder, ignore_errors=True)
            print(f"  ours {runs[-1]['ours']['median']:.4f} ms, bare {runs[-1]['bare']['median']:.4f} ms", flush=True)
        return runs

    def notifications(self):
        server = self.desktop.start_notification_server()
        page = open(os.path.join(HERE, "pages", "notifications.html"), "rb").read()
        folder, env, process = self.with_program(page)
        self.service.wait_report("latency-sent", timeout=120)
        sent = self.service.wait_report("latency-sent")["sent"]
        calls = {c["summary"]: c["time"] for c in server.wait_calls(len(sent))}
        latency = [(calls[name] * 1000 - at) for name, at in sent.items() if name in calls]

        ui = process.pid
        threads = lambda: int([l for l in open(f"/proc/{ui}/status") if l.startswith("Threads:")][0].split()[1])
        before = {"threads": threads(), "pss_kib": pss_kib(ui)}
        self.service.route(SERVICE, "/__bench/burst-go", lambda request: Response(200, "go", "text/plain"))
        burst = self.service.wait_report("burst", timeout=180)
        # A burst beyond what the delivery keeps waiting (64 under way, 256
        # queued) loses its oldest queued notifications: wait for the server's
        # count to stop moving rather than for all 1,000.
        count, still = len(server.calls()), 0
        while still < 3:
            time.sleep(1)  # the count looked at once a second, until three alike
            now = len(server.calls())
            count, still = now, (still + 1 if now == count else 0)
        time.sleep(1)  # memory measured a second after the burst, as settled
        after = {"threads": threads(), "pss_kib": pss_kib(ui)}
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"latency": latency, "before": before, "after": after, "burst": burst,
                "arrived": count - len(sent)}


class Soak:
    """One program, against the fake service, through a day compressed: page
    loads, bridge calls, notifications (half of them awaited and answered by
    the server), outages of the service and web-process crashes; measured
    after it settles and at the end."""

    def __init__(self, bench, scale):
        self.bench, self.scale = bench, scale
        self.orders = []
        self.service = bench.service

    def order(self, **order):
        self.orders.append(order)

    def next_order(self, request):
        if not self.orders:
            return Response(204, b"")
        return Response(200, json.dumps(self.orders.pop(0)), "application/json")

    def load_page(self, request):
        query = dict(p.split("=") for p in request["query"].split("&") if "=" in p)
        n, to = int(query["n"]), int(query["to"])
        following = f"/soak/load?n={n + 1}&to={to}" if n + 1 < to else "/soak"
        report = "report('loaded', {n: %d});" % n if (n + 1) % 100 == 0 else ""
        return Response(200, "<!doctype html><script src='/__test/report.js'></script><body><script>"
                             f"{report} addEventListener('load', function () {{ setTimeout(function () {{"
                             f" location.href = '{following}'; }}, 5); }});</script>")

    def outage(self):
        """The page reloads while the service is away: the offline page
        stands in, the service comes back, and the window with it."""
        since = time.time()
        self.order(do="reload")
        # The outage's own pace (not a wait): the order gets out, then the
        # service is away for a second.
        time.sleep(0.1)
        self.service.stop()
        time.sleep(1.0)
        self.service.start()
        self.service.wait_report("ready", since=since, timeout=120)

    def measure(self, ui, folder):
        since = time.time()
        self.order(do="measure")
        sources = self.service.wait_report("measured", since=since, timeout=60)["sources"]
        pids = self.bench.tree(ui)
        status = open(f"/proc/{ui}/status").read()
        data = count_files(os.path.join(folder, "xdg_data_home"))
        cache = count_files(os.path.join(folder, "xdg_cache_home"))
        return {"ui_mib": pss_kib(ui) / 1024, "tree_mib": sum(pss_kib(p) for p in pids) / 1024,
                "fds": len(os.listdir(f"/proc/{ui}/fd")),
                "threads": int(status.split("Threads:")[1].split()[0]), "sources": sources,
                "data_files": data[0], "data_kib": data[1] / 1024, "cache_files": cache[0], "cache_kib": cache[1] / 1024}

    def run(self):
        counts = {k: v * self.scale for k, v in
                  {"loads": 2000, "bridge": 20000, "notifications": 5000, "outages": 50, "crashes": 10}.items()}
        server = self.bench.desktop.start_notification_server()
        page = open(os.path.join(HERE, "pages", "soak.html"), "rb").read()
        self.service.route(SERVICE, "/__soak/next", self.next_order)
        self.service.route(SERVICE, "/soak/load", self.load_page)
        self.service.route(SERVICE, "/soak", lambda request: Response(200, page))
        folder, env, process = self.bench.with_program(b"<!doctype html><script>location.replace('/soak')</script>")
        ui = process.pid
        self.service.wait_report("ready", timeout=60)
        # Once of each kind first: what the program opens at its first
        # notification (its own bus connection) and its first outage (the
        # network monitor) is not growth.
        since = time.time()
        self.order(do="notify", count=1, listen=False)
        self.service.wait_report("notify-done", since=since, timeout=60)
        self.outage()
        time.sleep(self.bench.options.settle)  # settled before it is measured, as the bench defines
        start = self.measure(ui, folder)
        print("  soak: settled", start, flush=True)
        started = time.time()

        # Page loads within the service.
        since = time.time()
        self.order(do="loads", count=counts["loads"])
        self.service.wait_report("loaded", since=since, timeout=60 * self.scale * 10,
                                 where=lambda d: d["n"] == counts["loads"] - 1)
        self.service.wait_report("ready", since=since, timeout=60)
        print("  soak: page loads done", flush=True)

        # Bridge calls.
        since = time.time()
        self.order(do="bridge", count=counts["bridge"])
        self.service.wait_report("bridge-done", since=since, timeout=600)

        # Notifications: half raised with nobody listening, half awaited and
        # answered by the server, as the user's clicks would.
        half = counts["notifications"] // 2
        for listen in (False, True):
            since = time.time()
            before = len(server.calls())
            self.order(do="notify", count=half, listen=listen)
            self.service.wait_report("notify-done", since=since, timeout=600)
            calls = server.wait_calls(before + half, timeout=600)
            if listen:
                for call in calls[before:]:
                    server.control("InvokeAction", call["id"], "default")
        print("  soak: bridge calls and notifications done", flush=True)

        # Outages: the page reloads while the service is away, the offline
        # page stands in, the service comes back, the window with it.
        for _ in range(counts["outages"]):
            self.outage()
        print("  soak: outages done", flush=True)

        # Web-process crashes, spaced so that each comes back by a reload.
        for _ in range(counts["crashes"]):
            since = time.time()
            for pid in self.bench.desktop.web_processes(process):
                os.kill(pid, 9)
            self.service.wait_report("ready", since=since, timeout=120)
            # Spaced, not a wait: three crashes a minute is the most a page
            # is reloaded for.
            time.sleep(max(0.0, 21 - (time.time() - since)))
        print("  soak: crashes done", flush=True)

        time.sleep(self.bench.options.settle)  # settled before it is measured, as the bench defines
        end = self.measure(ui, folder)
        minutes = (time.time() - started) / 60
        self.bench.stop_tree(self.bench.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"counts": counts, "start": start, "end": end, "minutes": minutes}
