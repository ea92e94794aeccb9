"""make bench: the program against the floor (a bare WebKitGTK window) and
against what users pick instead (Chromium in app mode), on the local fake
service, under Xvfb with a private bus and fresh XDG folders per run.

Writes docs/performance.md, docs/performance.png and the raw figures as
bench/results/*.csv, the address parser against ada included (--url-only:
that part alone). Contenders run interleaved (A B C A B C …): one warm-up
round, then --runs counted rounds.
"""

import argparse
import csv
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

# The parts of the bench sit beside this file: bench_common.py (paths, readings
# of /proc, statistics; it also puts the end-to-end harness on the path, so it
# comes first) and bench_url.py (the address parser against ada).
from bench_common import (BUILD, DOCS, HERE, RESULTS, SERVICE, TLS, adopt_orphans, block_spread, count_files,
                          cpu_ticks, median, parse_probe, percentile, process_name, pss_by_mapping, pss_kib,
                          run_ns, socket_peers, spki_hash, started_at, summarise, switches, thread_name)
from bench_url import URL_ROUNDS, replace_url_section, run_url_vs_ada, url_section, write_url_results
import harness
from harness import Desktop, FakeService, FakeTray, Response, has_render_node, wait_until
import bench_site


# Benchmarks of a page left alone: whether the engine shows it and how often
# its timers run, measured a moment after it loads and after it is hidden.
IDLE_PAGE_SCRIPT = """<script>
(function () {
  function send(data) { fetch("/__report", { method: "POST", body: JSON.stringify(data) }); }
  function ticks(after) {
    setTimeout(function () {
      var count = 0, start = performance.now();
      var timer = setInterval(function () {
        count++;
        var elapsed = performance.now() - start;
        if (elapsed < 3000) return;
        clearInterval(timer);
        send({ kind: "ticks", visibility: document.visibilityState, per_second: count * 1000 / elapsed });
      }, 10);
    }, after);
  }
  addEventListener("load", function () { ticks(1000); });
  document.addEventListener("visibilitychange", function () {
    send({ kind: "visibility", state: document.visibilityState });
    if (document.visibilityState === "hidden") ticks(2000);
  });
})();
</script>"""

# When the page was painted again after being shown: the frame after the one
# that follows the change.
REOPEN_PAGE_SCRIPT = """<script>
document.addEventListener("visibilitychange", function () {
  var state = document.visibilityState;
  fetch("/__report", { method: "POST", body: JSON.stringify({ kind: "visibility", state: state }) });
  if (state !== "visible") return;
  requestAnimationFrame(function () {
    setTimeout(function () {
      fetch("/__report", { method: "POST", body: JSON.stringify({
        kind: "shown", at: performance.timeOrigin + performance.now() }) });
    }, 0);
  });
});
</script>"""


# The floor with one engine setting changed at a time (the first is the floor
# as it is).
ENGINE_SETTINGS = [
    ("engine defaults", []),
    ("CPU painting (hardware acceleration: never)", ["--cpu-painting"]),
    ("cache model: document browser", ["--cache-model=document"]),
    ("cache model: document viewer", ["--cache-model=viewer"]),
]


class Bench:
    def __init__(self, options):
        self.options = options
        self.desktop = Desktop("bench")
        self.service = FakeService(os.path.join(TLS, "cert.pem"), os.path.join(TLS, "key.pem"),
                                   sites=self.site_root()).start()
        self.infra = {p.pid for p in self.desktop.processes}
        self.rows = []

    def site_root(self):
        root = tempfile.mkdtemp(prefix="tessivo-bench-site-")
        self.page_bytes = bench_site.write(os.path.join(root, SERVICE))
        self.page_path = os.path.join(root, SERVICE, "index.html")
        return root

    def serve_bench_page(self, script):
        """The bench page at the service's root, with `script` in its head
        (None: the page as it is on disk)."""
        if script is None:
            self.service.unroute(SERVICE, "/")
            return
        with open(self.page_path) as f:
            page = f.read().replace("</head>", script + "</head>", 1).encode()
        self.service.route(SERVICE, "/", lambda request: Response(200, page))

    def close(self):
        self.service.stop()
        self.desktop.close()

    # --- contenders -------------------------------------------------------
    def contenders(self):
        cert = os.path.join(TLS, "cert.pem")
        url = f"https://{SERVICE}/"
        yield "ours", lambda d: [os.path.join(BUILD, "tessivo")]
        yield "floor", lambda d: [os.path.join(BUILD, "bench", "baseline", "baseline"), url, cert]
        # The floor with the engine settings the program chooses (CPU painting
        # where no GPU render node can be opened): what is left between the
        # two is the shell's own cost.
        same = ["--cpu-painting"] if not has_render_node() else []
        yield "floor-same", lambda d: [os.path.join(BUILD, "bench", "baseline", "baseline"), *same, url, cert]
        if shutil.which("chromium") and not self.options.no_chromium:
            spki = spki_hash(cert)
            yield "chromium", lambda d: ["chromium", "--app=" + url, "--user-data-dir=" + d, "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--no-sandbox", "--window-size=1280,840",
                                         "--ignore-certificate-errors-spki-list=" + spki]

    def fresh_env(self):
        folder = tempfile.mkdtemp(prefix="tessivo-bench-run-")
        env = self.desktop.env()
        for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(folder, var.lower())
            os.makedirs(path, mode=0o700)
            env[var] = path
        return folder, env

    def tree(self, pid):
        """The contender's processes: its descendants and the orphans we adopted."""
        pids = set(self.desktop.descendants(pid)) | {pid}
        for child in self.desktop.descendants(os.getpid()):
            if child not in self.infra and child not in pids:
                try:
                    with open(f"/proc/{child}/stat") as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                except OSError:
                    continue
                if parent == os.getpid() and child != pid:
                    pids |= {child} | set(self.desktop.descendants(child))
        return pids

    def stop_tree(self, pids):
        for pid in pids:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        for pid in pids:
            try:
                os.waitpid(pid, 0)
            except OSError:
                pass
        # Orphans we adopted and that ended on their own.
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break

    def cold_start(self, name, command):
        folder, env = self.fresh_env()
        timeline = os.path.join(folder, "timeline.txt")
        env["TESSIVO_BENCH_TIMELINE"] = timeline
        watch = subprocess.Popen([os.path.join(BUILD, "bench", "tools", "mapwatch")], env=env, stdout=subprocess.PIPE,
                                 text=True)
        assert watch.stdout.readline().strip() == "ready"
        started = time.time()
        process = subprocess.Popen(command(os.path.join(folder, "profile")), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        fcp = self.service.wait_report("fcp", since=started, timeout=60)["fcp"] / 1000
        mapped = float(watch.stdout.readline()) / 1000
        watch.wait()
        first_request = min(r["time"] for r in self.service.requests
                            if r["host"] == SERVICE and r["path"] == "/" and r["time"] >= started)
        time.sleep(self.options.settle)
        pids = self.tree(process.pid)
        per_process = {}
        network = None
        for pid in pids:
            per_process.setdefault(process_name(pid), 0)
            per_process[process_name(pid)] += pss_kib(pid)
            if process_name(pid).startswith("WebKitNetwork"):
                network = started_at(pid)
        row = {"contender": name, "mapped_ms": (mapped - started) * 1000,
               "first_request_ms": (first_request - started) * 1000, "fcp_ms": (fcp - started) * 1000,
               "pss_mib": sum(per_process.values()) / 1024,
               "ui_mib": pss_kib(process.pid) / 1024,
               "processes": json.dumps({k: round(v / 1024, 1) for k, v in sorted(per_process.items())})}
        # Where the time goes before the first request, and the UI process's
        # memory by what is mapped in it.
        marks = []
        if os.path.exists(timeline):
            with open(timeline) as f:
                marks = [(float(line.split(" ", 1)[0]) / 1000, line.split(" ", 1)[1].strip()) for line in f]
        if network:
            marks.append((network, "network process started (to a clock tick)"))
        marks += [(first_request, "first request received by the service"), (mapped, "window mapped (X server)"),
                  (fcp, "first contentful paint")]
        row["timeline"] = json.dumps([(round((t - started) * 1000, 1), what) for t, what in sorted(marks)])
        row["ui_mappings"] = json.dumps(pss_by_mapping(process.pid))
        self.stop_tree(pids)
        shutil.rmtree(folder, ignore_errors=True)
        return row

    def interleaved(self, contenders, runs):
        """Cold starts taken in turn, A B A B …: one warm-up round, then `runs` counted ones."""
        rows = []
        for round_ in range(1 + runs):
            for name, command in contenders:
                row = self.cold_start(name, command)
                row["round"] = round_
                if round_ > 0:
                    rows.append(row)
                print(f"  round {round_} {name}: map {row['mapped_ms']:.0f} ms, request {row['first_request_ms']:.0f} ms,"
                      f" fcp {row['fcp_ms']:.0f} ms, {row['pss_mib']:.0f} MiB", flush=True)
                if self.options.verbose and name == "ours":
                    print("   ", row["timeline"], flush=True)
        return rows

    def run_start_up(self):
        self.rows += self.interleaved(list(self.contenders()), self.options.runs)

    def run_engine_settings(self):
        """What each engine setting saves, one at a time, on the floor."""
        cert = os.path.join(TLS, "cert.pem")
        url = f"https://{SERVICE}/"
        floor = os.path.join(BUILD, "bench", "baseline", "baseline")
        return self.interleaved([(name, lambda d, flags=flags: [floor, *flags, url, cert])
                                 for name, flags in ENGINE_SETTINGS], self.options.setting_runs)

    # --- idle -------------------------------------------------------------
    def idle_contenders(self):
        """Ours shown and ours hidden behind the tray, against the floor with
        our settings and Chromium, each left alone on the bench page."""
        named = dict(self.contenders())
        yield "ours, shown", named["ours"], False
        yield "ours, hidden", named["ours"], True
        yield "floor-same", named["floor-same"], False
        if "chromium" in named:
            yield "chromium", named["chromium"], False

    def idle_run(self, name, command, hide):
        folder, env = self.fresh_env()
        timeline = os.path.join(folder, "timeline.txt")
        env["TESSIVO_BENCH_TIMELINE"] = timeline
        started = time.time()
        process = subprocess.Popen(command(os.path.join(folder, "profile")), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        row = {"contender": name}
        shown = self.service.wait_report("ticks", since=started, timeout=60)
        row["ticks_shown"] = shown["per_second"]
        row["visibility"] = shown["visibility"]
        if hide:
            since = time.time()
            self.desktop.x(["wmctrl", "-c", "Tessivo"])
            row["visibility"] = self.service.wait_report("visibility", since=since, timeout=20)["state"]
            try:
                hidden = self.service.wait_report("ticks", since=since, timeout=30)
                row["ticks_hidden"] = hidden["per_second"]
                row["visibility"] = hidden["visibility"]
            except TimeoutError:
                row["ticks_hidden"] = 0.0  # the page's timers did not run at all
        time.sleep(self.options.settle)

        ours = name.startswith("ours")
        pids = sorted(self.tree(process.pid))

        def probe():
            """The program's own count of its main loop's wake-ups so far."""
            count = 0
            if os.path.exists(timeline):
                with open(timeline) as f:
                    count = sum(1 for line in f if " probe " in line)
            os.kill(process.pid, signal.SIGUSR1)
            lines = wait_until(lambda: [l for l in open(timeline) if " probe " in l][count:] if os.path.exists(timeline)
                               else None, timeout=10, interval=0.02, what="the loop probe")
            return parse_probe(lines[0])

        before_probe = probe() if ours else None
        time.sleep(0.2)
        before_cpu = {pid: cpu_ticks(pid) for pid in pids}
        before_switches = {pid: switches(pid) for pid in pids}
        before_ns = {pid: run_ns(pid) for pid in pids}
        t0 = time.monotonic()
        time.sleep(self.options.idle_seconds)
        after_cpu = {pid: cpu_ticks(pid) for pid in pids}
        after_switches = {pid: switches(pid) for pid in pids}
        after_ns = {pid: run_ns(pid) for pid in pids}
        seconds = time.monotonic() - t0
        names = {pid: process_name(pid) for pid in pids}
        if ours:
            peers = socket_peers()
            after_probe = probe()
        tick = os.sysconf("SC_CLK_TCK")
        per_process = {}
        cpu_total, wake_total = 0.0, 0.0
        for pid in pids:
            if before_cpu[pid] is None or after_cpu[pid] is None:
                continue
            cpu = (after_cpu[pid] - before_cpu[pid]) / tick * 1000 * 60 / seconds
            wakes = sum(after_switches[pid][t] - before_switches[pid][t]
                        for t in before_switches[pid] if t in after_switches[pid]) / seconds
            entry = per_process.setdefault(names[pid], [0.0, 0.0])
            entry[0] += cpu
            entry[1] += wakes
            cpu_total += cpu
            wake_total += wakes
        main = process.pid
        row["cpu_ms_per_min"] = cpu_total
        row["run_ms_per_min"] = sum(after_ns[p][t] - v for p in pids for t, v in before_ns[p].items()
                                    if t in after_ns[p]) / 1e6 * 60 / seconds
        row["wakeups_per_s"] = wake_total
        row["ui_main_wakeups_per_s"] = (after_switches[main].get(main, 0) - before_switches[main].get(main, 0)) / seconds
        # The UI process's busiest threads.
        threads = sorted(((after_switches[main].get(t, 0) - v) / seconds, thread_name(main, t))
                         for t, v in before_switches[main].items())
        row["ui_threads"] = json.dumps([(n, round(w, 2)) for w, n in reversed(threads[-4:])])
        row["processes"] = json.dumps({k: [round(v[0]), round(v[1], 1)] for k, v in sorted(per_process.items())})
        if ours:
            # Less the one wake-up that the second probe's own signal caused.
            row["loop_wakeups"] = after_probe["wake-ups"] - before_probe["wake-ups"] - 1
            row["loop_timed_out"] = after_probe["timed-out"] - before_probe["timed-out"]
            row["own_timers"] = after_probe["own-timers"] - before_probe["own-timers"]
            woke = {}
            for key, count in after_probe["fds"].items():
                count -= before_probe["fds"].get(key, 0)
                if count <= 0:
                    continue
                target = key[key.index("(") + 1:-1]
                inode = target[len("socket:["):-1] if target.startswith("socket:[") else None
                label = f"socket to {peers[inode]}" if inode in peers else target
                woke[label] = woke.get(label, 0) + count
            row["loop_woken_by"] = json.dumps(woke)
        self.stop_tree(set(self.tree(process.pid)) | set(pids))
        shutil.rmtree(folder, ignore_errors=True)
        return row

    def idle(self):
        """Each contender started in turn, left to settle on the bench page,
        then measured over the same window."""
        tray = FakeTray(self.desktop)
        self.infra.add(tray.process.pid)
        self.serve_bench_page(IDLE_PAGE_SCRIPT)
        rows = []
        try:
            for round_ in range(self.options.idle_runs):
                for name, command, hide in self.idle_contenders():
                    row = self.idle_run(name, command, hide)
                    row["round"] = round_
                    rows.append(row)
                    print(f"  round {round_} {name}: {row['cpu_ms_per_min']:.0f} ms CPU/min, "
                          f"{row['wakeups_per_s']:.1f} wake-ups/s, UI main thread {row['ui_main_wakeups_per_s']:.1f}/s, "
                          f"{row['visibility']}, timers {row['ticks_shown']:.0f}/s shown"
                          + (f", {row['ticks_hidden']:.1f}/s hidden" if "ticks_hidden" in row else "")
                          + (f"; loop {row['loop_wakeups']} (timed out {row['loop_timed_out']}), own timers "
                             f"{row['own_timers']}, {row['loop_woken_by']}" if "own_timers" in row else ""),
                          flush=True)
        finally:
            tray.process.terminate()
            tray.process.wait()
            self.serve_bench_page(None)
        return rows

    # --- reopening from the background ------------------------------------
    def reopen(self):
        """The window hidden behind the tray comes back: by a second launch,
        or the tray menu's item; exec (or the click) → the window mapped, and
        → the page painted again."""
        tray = FakeTray(self.desktop)
        self.infra.add(tray.process.pid)
        self.serve_bench_page(REOPEN_PAGE_SCRIPT)
        folder, env = self.fresh_env()
        program = os.path.join(BUILD, "tessivo")
        started = time.time()
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = {"launch": {"mapped": [], "painted": []}, "tray": {"mapped": [], "painted": []}}
        try:
            self.service.wait_report("fcp", since=started, timeout=60)
            tray.item()
            menu = tray.properties()["Menu"]
            item = tray.item()
            show = [i for i, label in tray.menu() if label.replace("_", "") == "Afficher Tessivo"][0]
            time.sleep(self.options.settle)
            from gi.repository import GLib
            for i in range(self.options.reopen_runs):
                for way in (("launch", "tray") if i % 2 == 0 else ("tray", "launch")):
                    since = time.time()
                    self.desktop.x(["wmctrl", "-c", "Tessivo"])
                    self.service.wait_report("visibility", since=since, where=lambda d: d["state"] == "hidden")
                    time.sleep(1.0)
                    watch = subprocess.Popen([os.path.join(BUILD, "bench", "tools", "mapwatch")], env=env,
                                             stdout=subprocess.PIPE, text=True)
                    assert watch.stdout.readline().strip() == "ready"
                    t0 = time.time()
                    if way == "launch":
                        subprocess.Popen([program], env=env)
                    else:
                        tray._call(item["bus"], menu, "com.canonical.dbusmenu", "Event",
                                   GLib.Variant("(isvu)", (show, "clicked", GLib.Variant("s", ""), 0)), "()")
                    mapped = float(watch.stdout.readline()) / 1000
                    watch.wait()
                    painted = self.service.wait_report("shown", since=t0, timeout=20)["at"] / 1000
                    out[way]["mapped"].append((mapped - t0) * 1000)
                    out[way]["painted"].append((painted - t0) * 1000)
                    print(f"  {way}: mapped {(mapped - t0) * 1000:.1f} ms, painted {(painted - t0) * 1000:.1f} ms",
                          flush=True)
        finally:
            self.stop_tree(self.tree(process.pid))
            shutil.rmtree(folder, ignore_errors=True)
            tray.process.terminate()
            tray.process.wait()
            self.serve_bench_page(None)
        return out

    # --- the running program ---------------------------------------------
    def with_program(self, page):
        folder, env = self.fresh_env()
        # Cross-origin isolated, so that the page's clock is fine enough for
        # round trips of a fraction of a millisecond.
        isolated = [("Cross-Origin-Opener-Policy", "same-origin"), ("Cross-Origin-Embedder-Policy", "require-corp")]
        self.service.route(SERVICE, "/", lambda request: Response(200, page, headers=isolated))
        process = subprocess.Popen([os.path.join(BUILD, "tessivo")], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        return folder, env, process

    def second_launch(self):
        folder, env, process = self.with_program(b"<!doctype html><title>x</title><script src='/__test/report.js'>"
                                                 b"</script><script>report('ready')</script>")
        self.service.wait_report("ready", timeout=60)
        window = wait_until(lambda: self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$"],
                                                   check=False).stdout.split(), what="the window")[0]
        exits, with_toolkit, focus, floor, missed = [], [], [], [], 0
        launcher = os.path.join(BUILD, "tessivo")
        client = os.path.join(BUILD, "bench", "baseline", "socket_client")
        socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "com_norvane_tessivo_si.sock")
        # The launcher against the bare C client, taken in turn.
        for i in range(self.options.floor_launches):
            t = time.perf_counter()
            subprocess.run([launcher], env=env)
            exits.append((time.perf_counter() - t) * 1000)
            t = time.perf_counter()
            subprocess.run([client, socket_path], env=env)
            floor.append((time.perf_counter() - t) * 1000)
        for i in range(self.options.launches):
            # The same launch with the toolkit and the engine loaded up front,
            # as a single executable would.
            t = time.perf_counter()
            subprocess.run([launcher], env=dict(env, LD_PRELOAD=os.path.join(BUILD, "libtessivo-app.so")))
            with_toolkit.append((time.perf_counter() - t) * 1000)
            time.sleep(0.05)
        for i in range(10):
            self.desktop.x(["xdotool", "windowminimize", "--sync", window])
            t = time.perf_counter()
            subprocess.Popen([launcher], env=env)
            try:
                wait_until(lambda: self.desktop.x(["xdotool", "getactivewindow"], check=False).stdout.strip()
                           == window, timeout=5, interval=0.002, what="the focus")
            except TimeoutError:
                # Counted and reported: the window came back without the focus.
                missed += 1
                self.desktop.x(["xdotool", "windowactivate", "--sync", window], check=False)
                continue
            focus.append((time.perf_counter() - t) * 1000)
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"exit": exits, "floor": floor, "exit_with_toolkit": with_toolkit, "focus": focus,
                "focus_missed": missed}

    def bridge(self):
        page = open(os.path.join(HERE, "pages", "bridge.html"), "rb").read()
        folder, env, process = self.with_program(page)
        result = self.service.wait_report("bridge", timeout=120)
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return result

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
            time.sleep(1)
            now = len(server.calls())
            count, still = now, (still + 1 if now == count else 0)
        time.sleep(1)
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
        time.sleep(self.bench.options.settle)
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
            time.sleep(max(0.0, 21 - (time.time() - since)))
        print("  soak: crashes done", flush=True)

        time.sleep(self.bench.options.settle)
        end = self.measure(ui, folder)
        minutes = (time.time() - started) / 60
        self.bench.stop_tree(self.bench.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"counts": counts, "start": start, "end": end, "minutes": minutes}



IDLE_HEADING = "## Idle"
REOPEN_HEADING = "## Reopening from the background"


def spread_cell(values, digits=0):
    return f"{median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def idle_sections(idle, reopen, cold_mapped, options):
    """The idle and reopening sections of docs/performance.md, each ending
    with a blank line."""
    names = [n for n in ("ours, shown", "ours, hidden", "floor-same", "chromium") if any(r["contender"] == n for r in idle)]
    rounds = len({r["round"] for r in idle})

    def values(name, key):
        return [r[key] for r in idle if r["contender"] == name and key in r]

    lines = [IDLE_HEADING, "",
             f"Each contender started on the bench page (with a probe of its own timers, below), left to settle, then "
             f"measured over {options.idle_seconds:.0f} s: CPU time (utime + stime, whose clock ticks of 10 ms are "
             "coarse for so little, and the scheduler's own count) and context switches of every "
             "thread of every process of its tree, the same processes at both ends. Hidden: the window closed "
             "(`wmctrl -c`) while a tray with a panel is on the desktop's bus, so that it hides and the page runs "
             f"on. Interleaved, {rounds} rounds; medians with min–max.", "",
             "| | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for key, label, digits in (("cpu_ms_per_min", "CPU time of the tree (ms per minute)", 0),
                               ("run_ms_per_min", "the same, the scheduler's count in ns (ms per minute)", 1),
                               ("wakeups_per_s", "wake-ups of the tree (per second)", 1),
                               ("ui_main_wakeups_per_s", "wake-ups of the UI process's main thread (per second)", 1),
                               ("ticks_shown", "a page timer of 10 ms, shown (runs per second)", 0),
                               ("ticks_hidden", "the same timer, hidden (runs per second)", 1)):
        lines.append(f"| {label} | " + " | ".join(spread_cell(values(n, key), digits) if values(n, key) else "—"
                                                  for n in names) + " |")
    lines.append("| the page's `document.visibilityState` | " + " | ".join(
        "/".join(sorted(set(values(n, "visibility")))) for n in names) + " |")

    def m(name, key):
        return median(values(name, key))

    shown_cpu, hidden_cpu, floor_cpu = m("ours, shown", "cpu_ms_per_min"), m("ours, hidden", "cpu_ms_per_min"), \
        m("floor-same", "cpu_ms_per_min")
    shown_w, hidden_w, floor_w = m("ours, shown", "wakeups_per_s"), m("ours, hidden", "wakeups_per_s"), \
        m("floor-same", "wakeups_per_s")
    timers = values("ours, shown", "own_timers") + values("ours, hidden", "own_timers")
    loop = {n: values(n, "loop_wakeups") for n in ("ours, shown", "ours, hidden")}
    timed_out = {n: values(n, "loop_timed_out") for n in ("ours, shown", "ours, hidden")}
    shown_ns, hidden_ns, floor_ns = m("ours, shown", "run_ms_per_min"), m("ours, hidden", "run_ms_per_min"), \
        m("floor-same", "run_ms_per_min")
    lines += ["", "| Goal | Figure | |", "|---|---|---|",
              f"| shown ≤ 1.0 × floor-same | CPU {shown_cpu / floor_cpu:.2f} (scheduler's count {shown_ns / floor_ns:.2f}), "
              f"wake-ups {shown_w / floor_w:.2f} | "
              f"{'met' if round(shown_cpu / floor_cpu, 2) <= 1 and round(shown_w / floor_w, 2) <= 1 else 'not met'} |",
              f"| hidden ≤ 0.5 × shown | CPU {hidden_cpu / shown_cpu:.2f} (scheduler's count {hidden_ns / shown_ns:.2f}), "
              f"wake-ups {hidden_w / shown_w:.2f} | "
              f"{'met' if round(hidden_cpu / shown_cpu, 2) <= 0.5 and round(hidden_w / shown_w, 2) <= 0.5 else 'not met'} |",
              f"| no timer of ours fires while idle | {sum(timers)} in {len(timers)} windows | "
              f"{'met' if sum(timers) == 0 else 'not met'} |", ""]
    lines += ["Our main loop, counted by the program itself (benchmark builds: its poll wrapped, and our timers "
              "counted as they fire; SIGUSR1 writes the counts) over the same windows:", ""]
    for n in ("ours, shown", "ours, hidden"):
        if not loop[n]:
            continue
        woke = {}
        for r in (r for r in idle if r["contender"] == n):
            for what, count in json.loads(r["loop_woken_by"]).items():
                woke.setdefault(what, []).append(count)
        what = ", ".join(f"{k} {median(v + [0] * (len(loop[n]) - len(v))):.0f}"
                         for k, v in sorted(woke.items(), key=lambda kv: -median(kv[1])))
        lines.append(f"- {n}: {median(loop[n]) / options.idle_seconds:.1f} wake-ups per second "
                     f"({median(loop[n]):.0f} in the window; {median(timed_out[n]):.0f} of them a source's timeout "
                     f"rather than a descriptor); what was ready, medians in the window: {what or 'nothing'}.")
    lines += ["", "Per process, median run (CPU ms per minute, wake-ups per second):", ""]
    for n in names:
        rows = sorted((r for r in idle if r["contender"] == n), key=lambda r: r["cpu_ms_per_min"])
        row = rows[len(rows) // 2]
        lines.append(f"- {n}: {row['processes']}; UI process's busiest threads (wake-ups/s): {row['ui_threads']}")
    lines.append("")
    if reopen:
        lines += [REOPEN_HEADING, "",
                  "The program runs with its window hidden behind the tray (closed with `wmctrl -c`, the page "
                  "hidden); then a second launch (exec of the launcher) or the tray menu's \"Afficher Tessivo\" "
                  "(the dbusmenu `Event` \"clicked\", as a panel sends it) brings it back. Mapped: the X server's "
                  "`MapNotify` (bench/tools/mapwatch); painted: the page's next frame after it is told it is "
                  f"visible. {len(reopen['launch']['mapped'])} of each, taken in turn; medians with min–max.", "",
                  "| | → window mapped (ms) | → page painted (ms) |", "|---|---|---|"]
        for way, label in (("launch", "second launch, exec →"), ("tray", "tray menu's item, click →")):
            lines.append(f"| {label} | {spread_cell(reopen[way]['mapped'], 1)} | "
                         f"{spread_cell(reopen[way]['painted'], 1)} |")
        if cold_mapped:
            lines.append(f"| a cold start, exec → (the start-up table) | {median(cold_mapped):.0f} | |")
        worst = max(median(reopen[w][k]) for w in ("launch", "tray") for k in ("mapped", "painted"))
        lines += ["", "| Goal | Figure | |", "|---|---|---|",
                  f"| hidden → shown and painted ≤ 50 ms | {worst:.1f} ms at most (the slower way, to the paint) | "
                  f"{'met' if worst <= 50 else 'not met'} |", ""]
    return lines


def replace_sections(sections):
    """docs/performance.md with its idle and reopening sections replaced (or
    put before the engine settings when it has none), the rest as it was."""
    path = os.path.join(DOCS, "performance.md")
    lines = open(path).read().split("\n")
    for heading in (IDLE_HEADING, REOPEN_HEADING):
        if heading in lines:
            start = lines.index(heading)
            end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
            del lines[start:end]
    at = next(i for i, line in enumerate(lines) if line.startswith("## Engine settings"))
    with open(path, "w") as f:
        f.write("\n".join(lines[:at] + sections + lines[at:]))


def cold_mapped_from_results():
    """Ours, exec → window mapped, from the last start-up run's figures."""
    try:
        with open(os.path.join(RESULTS, "start-up.csv")) as f:
            return [float(r["mapped_ms"]) for r in csv.DictReader(f) if r["contender"] == "ours"]
    except OSError:
        return []


def write_idle_results(idle, reopen):
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "idle.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "contender", "cpu_ms_per_min", "run_ms_per_min", "wakeups_per_s", "ui_main_wakeups_per_s",
                                    "ticks_shown", "ticks_hidden", "visibility", "loop_wakeups", "loop_timed_out",
                                    "own_timers", "loop_woken_by", "ui_threads", "processes"], extrasaction="ignore")
        writer.writeheader()
        writer.writerows(idle)
    if reopen:
        with open(os.path.join(RESULTS, "reopen.csv"), "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(["way", "to", "ms"])
            for way, figures in reopen.items():
                for to, values in figures.items():
                    writer.writerows([way, to, round(v, 2)] for v in values)


def write_outputs(bench, settings, second, bridge, notes, micro, soak, url_classes, idle, reopen):
    os.makedirs(RESULTS, exist_ok=True)
    write_idle_results(idle, reopen)
    os.makedirs(DOCS, exist_ok=True)
    with open(os.path.join(RESULTS, "start-up.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "contender", "mapped_ms", "first_request_ms", "fcp_ms", "pss_mib",
                                    "ui_mib", "processes", "timeline"], extrasaction="ignore")
        writer.writeheader()
        writer.writerows(bench.rows)
    with open(os.path.join(RESULTS, "engine-settings.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "contender", "mapped_ms", "first_request_ms", "fcp_ms", "pss_mib",
                                    "ui_mib", "processes"], extrasaction="ignore")
        writer.writeheader()
        writer.writerows(settings)
    with open(os.path.join(RESULTS, "second-launch.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["kind", "ms"])
        for kind, values in second.items():
            if isinstance(values, list):
                writer.writerows([kind, round(v, 3)] for v in values)
            else:  # a count: the launches that came back without the focus
                writer.writerow([kind, values])

    names = sorted({r["contender"] for r in bench.rows}, key=["ours", "floor", "floor-same", "chromium"].index)
    data = os.path.join(RESULTS, "start-up-medians.dat")
    with open(data, "w") as f:
        f.write("# contender mapped first_request fcp pss\n")
        for name in names:
            f.write(" ".join([name] + [f"{summarise(bench.rows, name, k)[0]:.1f}"
                                       for k in ("mapped_ms", "first_request_ms", "fcp_ms", "pss_mib")]) + "\n")
    chart = os.path.join(DOCS, "performance.png")
    script = f"""set terminal pngcairo size 900,420 font "DejaVu Sans,10"
set output "{chart}"
set multiplot layout 1,2 title "Tessivo against a bare WebKitGTK window and Chromium (medians)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key outside below horizontal
set ylabel "ms after exec"
set yrange [0:*]
plot "{data}" using 2:xtic(1) title "window mapped", "" using 3 title "first request", "" using 4 title "first paint"
set ylabel "MiB (PSS, whole process tree)"
unset key
plot "{data}" using 5:xtic(1) title "memory" linecolor rgb "#0a3a22"
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)

    def cell(name, key):
        m, lo, hi = summarise(bench.rows, name, key)
        return f"{m:.0f} ({lo:.0f}–{hi:.0f})"

    def ratio(name, key):
        ours = summarise(bench.rows, "ours", key)[0]
        other = summarise(bench.rows, name, key)[0]
        return f"{ours / other:.2f}"

    lines = ["# Performance", "",
             "Measured by `make bench` (bench/run_bench.py) on the local fake service, under Xvfb with openbox, a "
             "private D-Bus bus and fresh XDG folders for every run. Contenders run interleaved in one run, one "
             f"warm-up round, then {bench.options.runs} counted rounds. Figures are medians with the min–max "
             "spread in brackets. Raw figures: `bench/results/`.", "",
             f"The page: {bench.page_bytes // 1024} KiB of HTML, CSS, script, a web font and images "
             "(bench/bench_site.py); it reports its own first contentful paint.", "",
             "![Start-up and memory](performance.png)", "",
             "## Cold start and memory", "",
             "| | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for key, label in (("mapped_ms", "exec → window mapped (ms)"), ("first_request_ms", "exec → first request (ms)"),
                       ("fcp_ms", "exec → first contentful paint (ms)"), ("pss_mib", "memory, PSS of the tree (MiB)"),
                       ("ui_mib", "memory, PSS of the UI process (MiB)")):
        lines.append(f"| {label} | " + " | ".join(cell(n, key) for n in names) + " |")
    for other in names[1:]:
        lines.append(f"| ours / {other} (first paint, memory) | " + " | ".join(
            f"{ratio(other, 'fcp_ms')}, {ratio(other, 'pss_mib')}" if n == "ours" else "" for n in names) + " |")
    lines += ["", "`floor-same` is the floor with the engine settings the program chooses (CPU painting where the "
              "machine has no GPU render node, as here): what remains between it and ours is the shell's own cost.",
              ""]
    fcp, fcp_same = summarise(bench.rows, "ours", "fcp_ms")[0], summarise(bench.rows, "floor-same", "fcp_ms")[0]
    # The UI process is held to the floor with our engine settings: the
    # settings change what the engine loads in it.
    reference = "floor-same" if "floor-same" in names else "floor"
    ui, ui_floor = summarise(bench.rows, "ours", "ui_mib")[0], summarise(bench.rows, reference, "ui_mib")[0]
    spread = block_spread(bench.rows, "ours", "floor", "fcp_ms")
    lines += ["| Goal | Figure | |", "|---|---|---|",
              f"| first paint ≤ 0.9 × floor | {fcp / summarise(bench.rows, 'floor', 'fcp_ms')[0]:.2f} "
              f"(blocks of rounds: {spread}) | {'met' if fcp <= 0.9 * summarise(bench.rows, 'floor', 'fcp_ms')[0] else 'not met'} |",
              f"| first paint ≤ 1.0 × floor with the same settings | {fcp / fcp_same:.2f} "
              f"(blocks: {block_spread(bench.rows, 'ours', 'floor-same', 'fcp_ms')}) | {'met' if fcp <= fcp_same else 'not met'} |",
              f"| UI process ≤ {reference}'s UI process + 3 MiB | {ui:.1f} against {ui_floor:.1f} MiB "
              f"({ui - ui_floor:+.1f}) | {'met' if ui <= ui_floor + 3 else 'not met'} |", ""]
    lines += ["### Where the time goes: a start of ours, step by step", "",
              "Medians over the counted rounds, in ms after exec; the marks of the program's own are written by "
              "benchmark builds only (`TESSIVO_BENCH_TIMELINE`).", "", "| step | ms after exec |", "|---|---|"]
    steps = {}
    for row in (r for r in bench.rows if r["contender"] == "ours"):
        for at, what in json.loads(row["timeline"]):
            steps.setdefault(what, []).append(at)
    for what, values in sorted(steps.items(), key=lambda item: median(item[1])):
        lines.append(f"| {what} | {median(values):.0f} |")
    lines += ["", f"### Where the UI process's memory goes: ours against {reference}", "",
              "PSS by what is mapped, in the median run of each (KiB); the largest differences.", "",
              f"| mapping | ours | {reference} | difference |", "|---|---|---|---|"]
    def median_row(name):
        rows = sorted((r for r in bench.rows if r["contender"] == name), key=lambda r: r["ui_mib"])
        return json.loads(rows[len(rows) // 2]["ui_mappings"]) if rows else {}
    ours_map, floor_map = median_row("ours"), median_row(reference)
    differences = sorted(set(ours_map) | set(floor_map), key=lambda k: -abs(ours_map.get(k, 0) - floor_map.get(k, 0)))
    for key in differences[:12]:
        a_, b_ = ours_map.get(key, 0), floor_map.get(key, 0)
        lines.append(f"| {key} | {a_} | {b_} | {a_ - b_:+} |")
    lines += ["", "Memory per process (median run, MiB):", ""]
    for name in names:
        rows = sorted((r for r in bench.rows if r["contender"] == name), key=lambda r: r["pss_mib"])
        lines.append(f"- {name}: {rows[len(rows) // 2]['processes']}")
    default = ENGINE_SETTINGS[0][0]
    lines += [""] + idle_sections(idle, reopen, [r["mapped_ms"] for r in bench.rows if r["contender"] == "ours"],
                                  bench.options)
    lines += ["## Engine settings", "",
              "The floor again, with one engine setting changed at a time, interleaved, one warm-up round and "
              f"{bench.options.setting_runs} counted rounds (medians). The program keeps what saves and keeps the "
              "service working: it paints on the CPU when the machine has no GPU render node (`/dev/dri/renderD*`), "
              "as on this machine, and keeps the engine's default cache model, which costs nothing more once the page "
              "has settled.", "",
              "| setting | first paint (ms) | memory (MiB) | memory saved (MiB) | web process (MiB) |",
              "|---|---|---|---|---|"]
    base_pss = summarise(settings, default, "pss_mib")[0]
    for name, _ in ENGINE_SETTINGS:
        rows = sorted((r for r in settings if r["contender"] == name), key=lambda r: r["pss_mib"])
        web = json.loads(rows[len(rows) // 2]["processes"]).get("WebKitWebProces", float("nan"))
        pss = summarise(settings, name, "pss_mib")[0]
        lines.append(f"| {name} | {summarise(settings, name, 'fcp_ms')[0]:.0f} | {pss:.0f} | "
                     f"{base_pss - pss:.0f} | {web:.0f} |")
    ratio_second = median(second["exit"]) / median(second["floor"])
    blocks = [median(second["exit"][i:i + 25]) / median(second["floor"][i:i + 25])
              for i in range(0, len(second["exit"]) - 24, 25)]
    lines += ["", "## Second launch", "",
              f"The launcher against a bare C program that connects to the same socket, writes a launch message and "
              f"exits (`bench/baseline/socket_client.c`), taken in turn, {len(second['exit'])} times each; both "
              "figures include the bench's own fork and wait.", "",
              "| | median (ms) | min–max |", "|---|---|---|"]
    for kind, label in (("exit", "exec → exit (the launcher, as shipped)"),
                        ("floor", "exec → exit (the bare C client)"),
                        ("exit_with_toolkit", "exec → exit with GTK and WebKit loaded at exec"),
                        ("focus", "exec → the running window has the focus")):
        values = second[kind]
        if kind == "focus" and second["focus_missed"]:
            label += f" ({second['focus_missed']} of {len(values) + second['focus_missed']} came back without it)"
        lines.append(f"| {label} | {median(values):.2f} | {min(values):.2f}–{max(values):.2f} |")
    lines += ["", f"Ratio launcher / C client: {ratio_second:.2f} (goal ≤ 1.2: "
              f"{'met' if ratio_second <= 1.2 else 'not met'}); over blocks of 25 pairs it ranged "
              f"{min(blocks):.2f}–{max(blocks):.2f}, a spread narrower than the 20 % margin when that range is."]
    if soak:
        st, en = soak["start"], soak["end"]
        c = soak["counts"]
        lines += ["", "## A day compressed (soak)", "",
                  f"One program, against the fake service: {c['loads']:,} page loads within the service, "
                  f"{c['bridge']:,} bridge calls, {c['notifications']:,} notifications (half awaited and answered by "
                  f"the server's action signals), {c['outages']} outages of the service (the offline page, then the "
                  f"service again) and {c['crashes']} web-process crashes, in {soak['minutes']:.1f} minutes. Measured "
                  "once settled and at the end.", "",
                  "| | settled | end | change | goal | |", "|---|---|---|---|---|---|"]
        rows_ = (("UI process, PSS (MiB)", "ui_mib", "≤ +5 MiB", en["ui_mib"] - st["ui_mib"] <= 5),
                 ("whole tree, PSS (MiB)", "tree_mib", "≤ 1.2 × settled", en["tree_mib"] <= 1.2 * st["tree_mib"]),
                 ("open file descriptors (UI)", "fds", "no growth", en["fds"] <= st["fds"]),
                 ("threads (UI)", "threads", "no growth", en["threads"] <= st["threads"]),
                 ("main-loop sources (UI)", "sources", "", None),
                 ("files under the data folder", "data_files", "", None),
                 ("KiB under the data folder", "data_kib", "", None),
                 ("files under the cache folder", "cache_files", "", None),
                 ("KiB under the cache folder", "cache_kib", "bounded", None))
        lines_note = ("The cache folder grows with the page addresses loaded (the engine keeps a small record of each "
                      "page's subresources, one file per address; the soak loads 2,000 different ones) and is bounded "
                      "by the engine's disk-cache capacity, which it sets from the free disk space and evicts past.")
        for label, key, goal, met in rows_:
            verdict = "" if met is None else ("met" if met else "not met")
            lines.append(f"| {label} | {st[key]:.1f} | {en[key]:.1f} | {en[key] - st[key]:+.1f} | {goal} | {verdict} |")
        lines += ["", "Settled: after one notification and one outage, so that what the program opens once (its "
                  "own bus connection, the network monitor) is not counted as growth. " + lines_note]
    lines += ["", "## Script bridge", "",
              "Round trips measured by one page in the same run, interleaved in blocks: ours "
              "(`__TESSIVO_INTERNALS__.invoke(\"plugin:notification|is_permission_granted\")`, through the isolated "
              "world, the access check and the facility) against the engine's bare message round trip (a handler "
              "with reply and nothing else, in benchmark builds only).", "",
              "| | median (ms) | 99th percentile (ms) | calls/s, 100 in flight |", "|---|---|---|---|"]
    for key, label in (("ours", "bridge"), ("bare", "bare engine round trip")):
        b = bridge[key]
        lines.append(f"| {label} | {b['median']:.3f} | {b['p99']:.3f} | {b['throughput']:.0f} |")
    lines.append(f"| ratio | {bridge['ours']['median'] / bridge['bare']['median']:.2f} | | |")
    latency = notes["latency"]
    lines += ["", "## Notifications", "",
              f"- page call → the server receives `Notify`: median {median(latency):.1f} ms, 99th percentile "
              f"{percentile(latency, 99):.1f} ms ({len(latency)} notifications).",
              f"- 1,000 notifications raised at once with a listener waiting on all of them: "
              f"{notes['arrived']:,} reach the server (the delivery keeps 64 calls under way and 256 waiting, "
              "and forgets the oldest waiting past that); UI process threads "
              f"{notes['before']['threads']} before, {notes['after']['threads']} after; bridge round trip median "
              f"{notes['burst']['idle']:.3f} ms idle, {notes['burst']['during']:.3f} ms right after the burst; "
              f"UI process memory {(notes['after']['pss_kib'] - notes['before']['pss_kib']):,} KiB more after "
              "the burst (PSS).", "",
              *url_section(url_classes, URL_ROUNDS),
              "## Micro-benchmarks (Google Benchmark)", "", "```", micro.strip(), "```", "",
              "## How to rerun", "", "```sh", "make bench", "```", "",
              "It installs what it needs (Debian's chromium, gnuplot), builds the `bench` preset (the release "
              "program built against the fake service, with the bare round-trip probe) and the floor "
              "(`bench/baseline/`), then rewrites this file and `bench/results/`.", ""]
    extra = os.path.join(HERE, "notes.md")
    if os.path.exists(extra):
        lines += [open(extra).read()]
    with open(os.path.join(DOCS, "performance.md"), "w") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--launches", type=int, default=30)
    parser.add_argument("--floor-launches", type=int, default=200, help="second launches against the C client")
    parser.add_argument("--soak-scale", type=int, default=1, help="the soak's counts, times this (make stress: 3)")
    parser.add_argument("--no-soak", action="store_true")
    parser.add_argument("--verbose", action="store_true", help="print the timeline of each start of ours")
    parser.add_argument("--soak-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--setting-runs", type=int, default=5)
    parser.add_argument("--start-up-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--settings-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--notifications-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--second-launch-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--idle-runs", type=int, default=5, help="rounds of the idle measurement")
    parser.add_argument("--idle-seconds", type=float, default=30.0, help="the idle measurement's window")
    parser.add_argument("--reopen-runs", type=int, default=12, help="reopenings from the background, each way")
    parser.add_argument("--idle-only", action="store_true",
                        help="only the idle and reopening figures: rewrites those sections of docs/performance.md "
                             "and bench/results/idle.csv, reopen.csv")
    parser.add_argument("--url-only", action="store_true",
                        help="only our address parser against ada: rewrites the URL section of docs/performance.md "
                             "and bench/results/url.csv")
    options = parser.parse_args()
    if options.url_only:
        classes = run_url_vs_ada(URL_ROUNDS)
        write_url_results(classes)
        section = url_section(classes, URL_ROUNDS)
        replace_url_section(section)
        print("\n".join(section))
        return
    harness.enter_private_network()
    adopt_orphans()
    partial = any((options.settings_only, options.second_launch_only, options.notifications_only, options.soak_only,
                   options.start_up_only, options.idle_only))
    if not partial:
        micro = "\n".join("\n".join(subprocess.run([os.path.join(BUILD, "bench", binary), "--benchmark_min_time=0.3"],
                                                   capture_output=True, text=True).stdout.split("\n")[3:])
                          for binary in ("micro/micro_bench", "url/url_bench"))
        print("addresses against ada", flush=True)
        url_classes = run_url_vs_ada(URL_ROUNDS)
        write_url_results(url_classes)
    bench = Bench(options)
    try:
        if options.settings_only:
            rows = bench.run_engine_settings()
            for name, _ in ENGINE_SETTINGS:
                print(name, *(f"{k} {summarise(rows, name, k)[0]:.1f}" for k in ("fcp_ms", "pss_mib")),
                      [r["processes"] for r in rows if r["contender"] == name][0])
            return
        if options.second_launch_only:
            second = bench.second_launch()
            print({k: (median(v), min(v), max(v)) if isinstance(v, list) else v for k, v in second.items()})
            return
        if options.notifications_only:
            print(bench.notifications())
            return
        if options.soak_only:
            print(Soak(bench, options.soak_scale).run())
            return
        if options.idle_only:
            print("idle", flush=True)
            idle = bench.idle()
            print("reopening from the background", flush=True)
            reopen = bench.reopen()
            write_idle_results(idle, reopen)
            sections = idle_sections(idle, reopen, cold_mapped_from_results(), options)
            replace_sections(sections)
            print("\n".join(sections))
            return
        print("cold start and memory", flush=True)
        bench.run_start_up()
        if options.start_up_only:
            for name in ("ours", "floor", "floor-same", "chromium"):
                if any(r["contender"] == name for r in bench.rows):
                    print(name, *(f"{k} {summarise(bench.rows, name, k)[0]:.0f}"
                                  for k in ("mapped_ms", "first_request_ms", "fcp_ms", "pss_mib")))
            return
        print("idle", flush=True)
        idle = bench.idle()
        print("reopening from the background", flush=True)
        reopen = bench.reopen()
        print("engine settings, on the floor", flush=True)
        settings = bench.run_engine_settings()
        print("second launch", flush=True)
        second = bench.second_launch()
        print("bridge", flush=True)
        bridge = bench.bridge()
        print("notifications", flush=True)
        notes = bench.notifications()
        soak = None
        if not options.no_soak:
            print("a day compressed", flush=True)
            soak = Soak(bench, options.soak_scale).run()
    finally:
        bench.close()
    write_outputs(bench, settings, second, bridge, notes, micro, soak, url_classes, idle, reopen)
    print(open(os.path.join(DOCS, "performance.md")).read())


if __name__ == "__main__":
    main()