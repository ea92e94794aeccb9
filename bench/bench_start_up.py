"""Starts and memory: each contender started in turn, timed to its window,
its first request and its first paint, with its memory once settled; and the
floor with one engine setting changed at a time.

Four starts, as users have them: a profile's first start (cold: a fresh
profile, an empty cache) and its next one (warm: the same profile again, its
cache and cookies kept), each against the service on this machine (local)
and across a network (remote: the same service behind a relay that delays
each direction by half of --rtt).
"""

import json
import os
import shutil
import signal
import subprocess
import time

from bench_common import BUILD, SERVICE, TLS, process_name, pss_by_mapping, pss_kib, started_at
from relay import Relay

# The floor with one engine setting changed at a time (the first is the floor
# as it is).
ENGINE_SETTINGS = [
    ("engine defaults", []),
    ("CPU painting (hardware acceleration: never)", ["--cpu-painting"]),
    ("cache model: document browser", ["--cache-model=document"]),
    ("cache model: document viewer", ["--cache-model=viewer"]),
]

# (network, profile) in the order a round takes them; the memory figures
# come from the first.
CASES = [("local", "cold"), ("local", "warm"), ("remote", "cold"), ("remote", "warm")]
COLD_LOCAL = [("local", "cold")]
# The fake service's other TLS port, which serves the same sites: the
# relay's end.
RELAY_UPSTREAM = 8443
# Between a start and the stop before the warm start on the same profile:
# enough that the page's resources have reached the engine's disk cache.
CACHE_SETTLE = 1.0


def case_name(network, profile):
    return f"{profile}, {network}"


class StartUp:
    """Bench's cold starts; the desktop, the service and the process trees
    are BenchBase's."""

    def one_start(self, name, command, folder, env, settle):
        """One start on `folder`'s profile, timed; its memory after `settle`
        seconds; the program then asked to end, as a session's end would."""
        timeline = os.path.join(folder, "timeline.txt")
        if os.path.exists(timeline):
            os.unlink(timeline)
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
        # None when the page came from the engine's cache without a word to
        # the service.
        first_request = min((r["time"] for r in self.service.requests
                             if r["host"] == SERVICE and r["path"] == "/" and r["time"] >= started), default=None)
        time.sleep(settle)  # settled before it is measured, as the bench defines
        pids = self.tree(process.pid)
        per_process = {}
        network = None
        for pid in pids:
            per_process.setdefault(process_name(pid), 0)
            per_process[process_name(pid)] += pss_kib(pid)
            if process_name(pid).startswith("WebKitNetwork"):
                network = started_at(pid)
        served = [r for r in self.service.requests if r["host"] == SERVICE and r["time"] >= started
                  and r["path"] in self.site_routes]
        row = {"contender": name, "mapped_ms": (mapped - started) * 1000,
               "first_request_ms": (first_request - started) * 1000 if first_request else float("nan"),
               "fcp_ms": (fcp - started) * 1000,
               "pss_mib": sum(per_process.values()) / 1024,
               "ui_mib": pss_kib(process.pid) / 1024,
               # What the start asked of the service for its page: the
               # requests, and those the cache could have answered.
               "site_requests": len(served),
               "revalidations": sum(1 for r in served if "if-none-match" in r["headers"]),
               "processes": json.dumps({k: round(v / 1024, 1) for k, v in sorted(per_process.items())})}
        # Where the time goes before the first request, and the UI process's
        # memory by what is mapped in it.
        marks = []
        if os.path.exists(timeline):
            with open(timeline) as f:
                marks = [(float(line.split(" ", 1)[0]) / 1000, line.split(" ", 1)[1].strip()) for line in f]
        if network:
            marks.append((network, "network process started (to a clock tick)"))
        if first_request:
            marks.append((first_request, "first request received by the service"))
        marks += [(mapped, "window mapped (X server)"), (fcp, "first contentful paint")]
        row["timeline"] = json.dumps([(round((t - started) * 1000, 1), what) for t, what in sorted(marks)])
        row["ui_mappings"] = json.dumps(pss_by_mapping(process.pid))
        self.end_gracefully(process, pids)
        return row

    def end_gracefully(self, process, pids):
        """SIGTERM to the contender's own process, as a session's end sends
        it, and what is left of its tree ended once it has gone."""
        try:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.stop_tree(pids | self.tree(process.pid))

    def profile_starts(self, name, command, network, profiles, settle):
        """A contender's starts of one round on `network`: a fresh profile's
        first start, then (with "warm" in `profiles`) the same profile's
        next one. The memory is read `settle` seconds after the cold local
        start; before a warm start, the cache is given its moment."""
        folder, env = self.fresh_env()
        rows = []
        try:
            for i, profile in enumerate(profiles):
                wait = settle if (network, profile) == CASES[0] else CACHE_SETTLE if i + 1 < len(profiles) else 0
                row = self.one_start(name, command, folder, env, wait)
                row["case"] = case_name(network, profile)
                rows.append(row)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return rows

    def interleaved(self, contenders, runs, cases=COLD_LOCAL):
        """Starts taken in turn, A B A B …: one warm-up round, then `runs`
        counted ones. In each round, each network of `cases` in turn, and on
        it each contender's starts (cold, then warm on the same profile)."""
        rows = []
        networks = [n for n in ("local", "remote") if any(c[0] == n for c in cases)]
        for round_ in range(1 + runs):
            for network in networks:
                profiles = [p for p in ("cold", "warm") if (network, p) in cases]
                relay = Relay(self.service, 443, RELAY_UPSTREAM, self.options.rtt / 2000) if network == "remote" \
                    else None
                if relay:
                    relay.__enter__()
                try:
                    for name, command in contenders:
                        for row in self.profile_starts(name, command, network, profiles, self.options.settle):
                            row["round"] = round_
                            if round_ > 0:
                                rows.append(row)
                            print(f"  round {round_} {name}, {row['case']}: map {row['mapped_ms']:.0f} ms, request "
                                  f"{row['first_request_ms']:.0f} ms, fcp {row['fcp_ms']:.0f} ms, "
                                  f"{row['pss_mib']:.0f} MiB, {row['site_requests']} requests "
                                  f"({row['revalidations']} revalidations)", flush=True)
                            if self.options.verbose and name == "ours":
                                print("   ", row["timeline"], flush=True)
                finally:
                    if relay:
                        relay.__exit__(None, None, None)
        return rows

    def run_start_up(self):
        """The four starts; `rows` keeps the cold local ones, which the
        memory figures and the rest of the report read."""
        only = getattr(self.options, "only", [])
        contenders = [c for c in self.contenders() if not only or c[0] in only]
        self.start_rows = self.interleaved(contenders, self.options.runs, CASES)
        self.rows += [r for r in self.start_rows if r["case"] == case_name(*CASES[0])]

    def run_engine_settings(self):
        """What each engine setting saves, one at a time, on the floor."""
        cert = os.path.join(TLS, "cert.pem")
        url = f"https://{SERVICE}/"
        floor = os.path.join(BUILD, "bench", "baseline", "baseline")
        return self.interleaved([(name, lambda d, flags=flags: [floor, *flags, url, cert])
                                 for name, flags in ENGINE_SETTINGS], self.options.setting_runs)
