"""A page left alone: the CPU time and wake-ups of each contender with its
window shown or hidden behind the tray, and how fast the hidden window comes
back by a second launch or the tray menu.
"""

import json
import os
import shutil
import signal
import subprocess
import time

from bench_common import (BUILD, cpu_ticks, parse_probe, process_name, run_ns, socket_peers, switches,
                          thread_name)
from harness import SERVICE, FakeTray, wait_until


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
  // The contender with a detector of the user's presence running.
  if (location.search === "?detector" && typeof IdleDetector !== "undefined")
    new IdleDetector().start({ threshold: 60000 }).then(function () { send({ kind: "detector" }); },
                                                      function (e) { send({ kind: "detector", error: e.name }); });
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


class Idle:
    """Bench's idle and reopening figures; the desktop, the service and the
    process trees are BenchBase's."""

    # --- idle -------------------------------------------------------------
    def idle_contenders(self):
        """Ours shown and ours hidden behind the tray, against the floor with
        our settings and Chromium, each left alone on the bench page."""
        named = dict(self.contenders())
        yield "ours, shown", named["ours"], False
        yield "ours, hidden", named["ours"], True
        # With an Idle Detection API detector at a minute's threshold, GNOME's
        # monitor (its stand-in) answering: watched, so nothing more wakes.
        yield "ours, detector", lambda d: named["ours"](d) + [f"https://{SERVICE}/?detector"], False
        yield "floor-same", named["floor-same"], False
        if "chromium" in named:
            yield "chromium", named["chromium"], False

    def idle_run(self, name, command, hide):
        folder, env = self.fresh_env()
        timeline = os.path.join(folder, "timeline.txt")
        env["TESSIVO_BENCH_TIMELINE"] = timeline
        detector = name.endswith("detector")
        if detector:
            # The user allowed it in an earlier run.
            state = os.path.join(env["XDG_STATE_HOME"], "com.norvane.tessivo")
            os.makedirs(state)
            with open(os.path.join(state, "idle-detection"), "w") as f:
                f.write("granted\n")
        started = time.time()
        process = subprocess.Popen(command(os.path.join(folder, "profile")), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        row = {"contender": name}
        if detector:
            answer = self.service.wait_report("detector", since=started, timeout=60)
            assert "error" not in answer, answer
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
        time.sleep(self.options.settle)  # settled before it is measured, as the bench defines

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
        # The probe's own reading settles (not a wait for a state).
        time.sleep(0.2)
        before_cpu = {pid: cpu_ticks(pid) for pid in pids}
        before_switches = {pid: switches(pid) for pid in pids}
        before_ns = {pid: run_ns(pid) for pid in pids}
        t0 = time.monotonic()
        time.sleep(self.options.idle_seconds)  # the idle period measured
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
        monitor = self.desktop.start_stand_in("fake_idle_monitor.py", "--log", os.devnull)
        self.infra.add(monitor.pid)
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
            time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
            from gi.repository import GLib
            for i in range(self.options.reopen_runs):
                for way in (("launch", "tray") if i % 2 == 0 else ("tray", "launch")):
                    since = time.time()
                    self.desktop.x(["wmctrl", "-c", "Tessivo"])
                    self.service.wait_report("visibility", since=since, where=lambda d: d["state"] == "hidden")
                    # What is measured, not a wait: a window brought back a
                    # second after it was hidden, its page's timers slowed.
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
