"""Cold start and memory: each contender started in turn on a fresh
profile, timed to its window, its first request and its first paint, with
its memory once settled; and the floor with one engine setting changed at a
time.
"""

import json
import os
import shutil
import subprocess
import time

from bench_common import BUILD, SERVICE, TLS, process_name, pss_by_mapping, pss_kib, started_at

# The floor with one engine setting changed at a time (the first is the floor
# as it is).
ENGINE_SETTINGS = [
    ("engine defaults", []),
    ("CPU painting (hardware acceleration: never)", ["--cpu-painting"]),
    ("cache model: document browser", ["--cache-model=document"]),
    ("cache model: document viewer", ["--cache-model=viewer"]),
]


class StartUp:
    """Bench's cold starts; the desktop, the service and the process trees
    are BenchBase's."""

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
        time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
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
