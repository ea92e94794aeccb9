"""make bench: the program against the floor (a bare WebKitGTK window) and
against what users pick instead (Chromium in app mode), on the local fake
service, under Xvfb with a private bus and fresh XDG folders per run.

Writes docs/performance.md, docs/performance.png and the raw figures as
bench/results/*.csv. Contenders run interleaved (A B C A B C …): one warm-up
round, then --runs counted rounds.
"""

import argparse
import base64
import csv
import ctypes
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import Desktop, FakeService, Response, wait_until  # noqa: E402
import bench_site  # noqa: E402

BUILD = os.path.join(ROOT, "build", "bench")
TLS = os.path.join(ROOT, "build", "tls")
RESULTS = os.path.join(HERE, "results")
DOCS = os.path.join(ROOT, "docs")
SERVICE = "service.localhost"


def adopt_orphans():
    """Helpers that daemonise (Chromium's zygote, the sandbox) stay in our tree."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def median(values):
    return statistics.median(values) if values else float("nan")


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = min(len(values) - 1, max(0, int(round(p / 100 * (len(values) - 1)))))
    return values[k]


def spki_hash(cert):
    der = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], capture_output=True, check=True).stdout
    key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der, capture_output=True,
                         check=True).stdout
    return base64.b64encode(hashlib.sha256(key).digest()).decode()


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
        return root

    def close(self):
        self.service.stop()
        self.desktop.close()

    # --- contenders -------------------------------------------------------
    def contenders(self):
        cert = os.path.join(TLS, "cert.pem")
        url = f"https://{SERVICE}/"
        yield "ours", lambda d: [os.path.join(BUILD, "tessivo")]
        yield "floor", lambda d: [os.path.join(BUILD, "bench", "baseline", "baseline"), url, cert]
        if shutil.which("chromium") and not self.options.no_chromium:
            spki = spki_hash(cert)
            yield "chromium", lambda d: ["chromium", "--app=" + url, "--user-data-dir=" + d, "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--no-sandbox", "--window-size=1280,840",
                                         "--ignore-certificate-errors-spki-list=" + spki]

    def fresh_env(self):
        folder = tempfile.mkdtemp(prefix="tessivo-bench-run-")
        env = self.desktop.env()
        for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"):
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
        for pid in pids:
            per_process.setdefault(process_name(pid), 0)
            per_process[process_name(pid)] += pss_kib(pid)
        row = {"contender": name, "mapped_ms": (mapped - started) * 1000,
               "first_request_ms": (first_request - started) * 1000, "fcp_ms": (fcp - started) * 1000,
               "pss_mib": sum(per_process.values()) / 1024,
               "processes": json.dumps({k: round(v / 1024, 1) for k, v in sorted(per_process.items())})}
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
        exits, with_toolkit, focus = [], [], []
        launcher = os.path.join(BUILD, "tessivo")
        for i in range(self.options.launches):
            t = time.perf_counter()
            subprocess.run([launcher], env=env)
            exits.append((time.perf_counter() - t) * 1000)
            # The same launch with the toolkit and the engine loaded up front,
            # as a single executable would.
            t = time.perf_counter()
            subprocess.run([launcher], env=dict(env, LD_PRELOAD=os.path.join(BUILD, "libtessivo-app.so")))
            with_toolkit.append((time.perf_counter() - t) * 1000)
        for i in range(10):
            self.desktop.x(["xdotool", "windowminimize", "--sync", window])
            t = time.perf_counter()
            subprocess.Popen([launcher], env=env)
            wait_until(lambda: self.desktop.x(["xdotool", "getactivewindow"], check=False).stdout.strip() == window,
                       timeout=10, interval=0.002, what="the focus")
            focus.append((time.perf_counter() - t) * 1000)
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"exit": exits, "exit_with_toolkit": with_toolkit, "focus": focus}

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
        server.wait_calls(len(sent) + 1000, timeout=120)
        time.sleep(2)
        after = {"threads": threads(), "pss_kib": pss_kib(ui)}
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"latency": latency, "before": before, "after": after, "burst": burst}


def summarise(rows, contender, key):
    values = [r[key] for r in rows if r["contender"] == contender]
    return median(values), min(values, default=float("nan")), max(values, default=float("nan"))


def write_outputs(bench, settings, second, bridge, notes, micro):
    os.makedirs(RESULTS, exist_ok=True)
    os.makedirs(DOCS, exist_ok=True)
    with open(os.path.join(RESULTS, "start-up.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "contender", "mapped_ms", "first_request_ms", "fcp_ms", "pss_mib",
                                    "processes"])
        writer.writeheader()
        writer.writerows(bench.rows)
    with open(os.path.join(RESULTS, "engine-settings.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "contender", "mapped_ms", "first_request_ms", "fcp_ms", "pss_mib",
                                    "processes"])
        writer.writeheader()
        writer.writerows(settings)
    with open(os.path.join(RESULTS, "second-launch.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["kind", "ms"])
        for kind, values in second.items():
            writer.writerows([kind, round(v, 3)] for v in values)

    names = sorted({r["contender"] for r in bench.rows}, key=["ours", "floor", "chromium"].index)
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
                       ("fcp_ms", "exec → first contentful paint (ms)"), ("pss_mib", "memory, PSS of the tree (MiB)")):
        lines.append(f"| {label} | " + " | ".join(cell(n, key) for n in names) + " |")
    for other in names[1:]:
        lines.append(f"| ours / {other} (first paint, memory) | " + " | ".join(
            f"{ratio(other, 'fcp_ms')}, {ratio(other, 'pss_mib')}" if n == "ours" else "" for n in names) + " |")
    lines += ["", "Memory per process (median run, MiB):", ""]
    for name in names:
        rows = sorted((r for r in bench.rows if r["contender"] == name), key=lambda r: r["pss_mib"])
        lines.append(f"- {name}: {rows[len(rows) // 2]['processes']}")
    default = ENGINE_SETTINGS[0][0]
    lines += ["", "## Engine settings", "",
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
    lines += ["", "## Second launch", "",
              "| | median (ms) | min–max |", "|---|---|---|"]
    for kind, label in (("exit", "exec → exit (the launcher, as shipped)"),
                        ("exit_with_toolkit", "exec → exit with GTK and WebKit loaded at exec"),
                        ("focus", "exec → the running window has the focus")):
        values = second[kind]
        lines.append(f"| {label} | {median(values):.1f} | {min(values):.1f}–{max(values):.1f} |")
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
              f"- 1,000 notifications raised in a burst with a listener waiting on all of them: UI process threads "
              f"{notes['before']['threads']} before, {notes['after']['threads']} after; bridge round trip median "
              f"{notes['burst']['idle']:.3f} ms idle, {notes['burst']['during']:.3f} ms right after the burst; "
              f"UI process memory {(notes['after']['pss_kib'] - notes['before']['pss_kib']) / 1000:.2f} KiB per "
              "waiting notification (PSS difference over 1,000).", "",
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
    parser.add_argument("--settle", type=float, default=4.0)
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--setting-runs", type=int, default=5)
    parser.add_argument("--start-up-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--settings-only", action="store_true", help="for experiments: print, write nothing")
    options = parser.parse_args()
    harness.enter_private_network()
    adopt_orphans()
    micro = "\n".join("\n".join(subprocess.run([os.path.join(BUILD, "bench", binary), "--benchmark_min_time=0.3"],
                                               capture_output=True, text=True).stdout.split("\n")[3:])
                      for binary in ("micro/micro_bench", "url/url_bench"))
    bench = Bench(options)
    try:
        if options.settings_only:
            rows = bench.run_engine_settings()
            for name, _ in ENGINE_SETTINGS:
                print(name, *(f"{k} {summarise(rows, name, k)[0]:.1f}" for k in ("fcp_ms", "pss_mib")),
                      [r["processes"] for r in rows if r["contender"] == name][0])
            return
        print("cold start and memory", flush=True)
        bench.run_start_up()
        if options.start_up_only:
            for name in ("ours", "floor", "chromium"):
                if any(r["contender"] == name for r in bench.rows):
                    print(name, *(f"{k} {summarise(bench.rows, name, k)[0]:.0f}"
                                  for k in ("mapped_ms", "first_request_ms", "fcp_ms", "pss_mib")))
            return
        print("engine settings, on the floor", flush=True)
        settings = bench.run_engine_settings()
        print("second launch", flush=True)
        second = bench.second_launch()
        print("bridge", flush=True)
        bridge = bench.bridge()
        print("notifications", flush=True)
        notes = bench.notifications()
    finally:
        bench.close()
    write_outputs(bench, settings, second, bridge, notes, micro)
    print(open(os.path.join(DOCS, "performance.md")).read())


if __name__ == "__main__":
    main()
