"""What the bench writes: docs/performance.md (its idle and reopening
sections alone for --idle-only), docs/performance.png and the raw figures in
bench/results/.
"""

import csv
import json
import os
import subprocess

from bench_common import DOCS, HERE, RESULTS, block_spread, median, percentile, replace_section, summarise
from bench_start_up import CASES, ENGINE_SETTINGS, case_name
from bench_url import URL_ROUNDS, url_section


IDLE_HEADING = "## Idle"
REOPEN_HEADING = "## Reopening from the background"
NOTIFY_HEADING = "## Notifications: latency and memory"
START_CASES_HEADING = "## Four starts: cold and warm, local and remote"
PROFILES_HEADING = "## Profiles: a second account beside the first"
# The soak's bound on the UI process's growth over a day of use.
UI_GROWTH_BOUND_MIB = 5


def spread_cell(values, digits=0):
    return f"{median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def idle_sections(idle, reopen, cold_mapped, options):
    """The idle and reopening sections of docs/performance.md, each ending
    with a blank line."""
    names = [n for n in ("ours, shown", "ours, hidden", "ours, detector", "floor-same", "chromium")
             if any(r["contender"] == n for r in idle)]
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
    timers = values("ours, shown", "own_timers") + values("ours, hidden", "own_timers") + \
        values("ours, detector", "own_timers")
    ours = ("ours, shown", "ours, hidden", "ours, detector")
    loop = {n: values(n, "loop_wakeups") for n in ours}
    timed_out = {n: values(n, "loop_timed_out") for n in ours}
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
              f"{'met' if sum(timers) == 0 else 'not met'} |"]
    if values("ours, detector", "wakeups_per_s"):
        detector_w, detector_loop = m("ours, detector", "wakeups_per_s"), median(loop["ours, detector"])
        shown_loop = median(loop["ours, shown"])
        lines.append(f"| a presence detector (a minute's threshold, GNOME's monitor) adds no wake-up | tree "
                     f"{detector_w / shown_w:.2f} × shown, our loop {detector_loop:.0f} against {shown_loop:.0f} "
                     f"in the window | {'met' if detector_loop <= shown_loop else 'not met'} |")
    lines.append("")
    lines += ["Our main loop, counted by the program itself (benchmark builds: its poll wrapped, and our timers "
              "counted as they fire; SIGUSR1 writes the counts) over the same windows:", ""]
    for n in ours:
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


def notify_figures(notify):
    """Latencies in ms by contender, then by kind ("none", "icon")."""
    out = {}
    for run in notify["runs"]:
        kinds = out.setdefault(run["contender"], {"none": [], "icon": [], "first": []})
        for title, ms in run["latency"].items():
            kinds[{"i": "icon", "f": "first"}.get(title[0], "none")].append(ms)
    return out


def notify_section(notify):
    """The section of docs/performance.md on notification latency and memory,
    ending with a blank line; it needs nothing of the other sections."""
    figures = notify_figures(notify)
    icon = f"{notify['icon_bytes'] / 1024:.0f} KiB PNG"
    lines = [NOTIFY_HEADING, "",
             "From the page's `new Notification(title)` (or `new Notification(title, { icon })`) to the fake "
             "notification server's `Notify`, stamped by the server as the call arrives, on the system's wall clock; "
             "the page puts its "
             "own fine clock on that wall clock (the mean gap to `Date.now()` over 200 ms, before and after). The "
             "same page (bench/pages/notify_latency.html), cross-origin isolated, from the fake service, for ours "
             "and for Chromium in app mode, on the same private bus and the same server. "
             f"{notify['count']} notifications of each kind per contender, without an icon, with a {icon} "
             "(256×256, noisy, from the page's own origin and fetched each time: the service says `no-store`) "
             "and with a picture never shown before (the same pixels, bytes of its own: its first showing), "
             f"in turn, each {notify['gap_ms']} ms after the previous one's show event; {notify['rounds']} "
             f"round{'s' if notify['rounds'] != 1 else ''} with the contenders in turn, the first {notify['warm_up']} notifications of each run not "
             "counted. Each `Notify` is matched to its notification by its title. Raw figures: "
             "`bench/results/notify-latency.csv`.", "",
             "| who | icon | median (ms) | 95th percentile (ms) | reached the server |", "|---|---|---|---|---|"]
    kinds_ = (("none", "none"), ("icon", icon), ("first", f"{icon}, its first showing"))
    for name, kinds in figures.items():
        for kind, label in kinds_:
            values = kinds[kind]
            if values:
                lines.append(f"| {name} | {label} | {median(values):.2f} | {percentile(values, 95):.2f} | "
                             f"{len(values)} of {notify['count']} |")
    if "ours" in figures and "chromium" in figures:
        def ratio(kind, measure):
            ours, theirs = figures["ours"][kind], figures["chromium"][kind]
            return measure(ours) / measure(theirs) if ours and theirs else float("nan")

        def p95(values):
            return percentile(values, 95)
        none = ratio("none", median)
        lines += ["", "| Goal | Figure | |", "|---|---|---|",
                  f"| without a picture, median ≤ 0.5 × Chromium's | {none:.2f} (95th percentile: "
                  f"{ratio('none', p95):.2f}) | {'met' if round(none, 2) <= 0.5 else 'not met'} |"]
        for kind, label in kinds_[1:]:
            m, p = ratio(kind, median), ratio(kind, p95)
            lines.append(f"| with {'a picture shown before' if kind == 'icon' else 'a new picture'}, median and "
                         f"95th percentile ≤ 1.0 × Chromium's | {m:.2f}, {p:.2f} | "
                         f"{'met' if round(m, 2) <= 1.0 and round(p, 2) <= 1.0 else 'not met'} |")
    if any(run.get("kept_in_profile") for run in notify["runs"]):
        lines += ["", "Chromium may notify from a throwaway profile whose Preferences allow the service's origin "
                  "before it starts (`profile.content_settings.exceptions.notifications` "
                  "`\"https://service.localhost:443,*\": {\"setting\": 1}`), as Chromium records a permission "
                  "granted; it read it so (the page's `Notification.permission` was \"granted\") and kept it."]
    for name, why in notify["failed"].items():
        lines += ["", f"{name}: not measured: {why}."]
    hints = {run["contender"]: run["icon_hints"] for run in notify["runs"]}
    fetched = {}
    for run in notify["runs"]:
        fetched[run["contender"]] = fetched.get(run["contender"], 0) + run["icon_requests"]
    if hints:
        lines += ["", "What reaches the server with the icon: " + "; ".join(
            f"{name}, the hints {', '.join('`' + h + '`' for h in keys) or 'none'}" for name, keys in hints.items())
            + ". The icon was fetched from the service " + ", ".join(
            f"{count} times by {name}" for name, count in fetched.items())
            + f" (the counted notifications with it and half of the {notify['warm_up']} first of each run)."]
    memory = notify["memory"]
    lines += ["", f"Memory of the program's UI process across {memory['count']:,} notifications with the icon, one "
              f"after the other ({memory['arrived']:,} reached the server, in {memory['seconds']:.0f} s): settled "
              "after its first notifications, at its highest meanwhile (read every half second), and settled after "
              "them. PSS, and apart its anonymous part (the heap and the like: where notifications kept would "
              "stay) and its part mapped from files (libraries: its share moves with the other processes mapping "
              "the same pages). Raw figures: `bench/results/notify-memory.csv`.", "",
              "| UI process | before (MiB) | highest (MiB) | after (MiB) | change | goal | |",
              "|---|---|---|---|---|---|---|"]
    for key, label, goal in (("pss", "PSS", True), ("anon", "its anonymous part", True),
                             ("file", "its part mapped from files", False)):
        before, peak, after = (memory[f"{moment}_{key}_kib"] / 1024 for moment in ("before", "peak", "after"))
        verdict = ("met" if after - before <= UI_GROWTH_BOUND_MIB else "not met") if goal else ""
        bound = f"≤ +{UI_GROWTH_BOUND_MIB} MiB (the soak's bound)" if goal else ""
        lines.append(f"| {label} | {before:.1f} | {peak:.1f} | {after:.1f} | {after - before:+.1f} MiB | {bound} | "
                     f"{verdict} |")
    lines.append("")
    return lines


def replace_notify_section(section):
    replace_section(NOTIFY_HEADING, section, "## Addresses")


def replace_profiles_section(section):
    replace_section(PROFILES_HEADING, section, "## Addresses")


def profiles_section(rows, start_rows):
    """The second profile against the first, and the default's start-up
    against the version before profiles when the bench was given one."""
    def cell(key, digits=0):
        return spread_cell([r[key] for r in rows], digits)

    lines = [PROFILES_HEADING, "",
             f"The default profile started on the bench page and left to settle ({len(rows)} rounds after a warm-up, "
             "fresh folders each), then a second profile (`--profile Second`) beside it. Memory is the PSS of each "
             "profile's own process tree (its UI, web and network processes); first paint is from the launch to the "
             "page's first contentful paint. Medians, (min–max).", "",
             "| | first paint (ms) | its processes' memory (MiB) |", "|---|---|---|",
             f"| the first profile, alone | {cell('first_fcp_ms')} | {cell('first_mib')} |",
             f"| a second profile, beside it | {cell('second_fcp_ms')} | {cell('second_mib')} |",
             f"| the first, once the second runs | | {cell('first_beside_mib')} |", "",
             f"A second launch (the running profile's window brought forward), in turn: the default "
             f"{cell('launch_plain_ms', 2)} ms, a named profile (found on disk by the launcher) "
             f"{cell('launch_named_ms', 2)} ms.", ""]
    if any(r["contender"] == "ours before" for r in start_rows):
        lines += ["The default profile's cold start, this version against the one before profiles (`--before`), "
                  "taken in turn:", "", "| | window mapped (ms) | first request (ms) | first paint (ms) | memory (MiB) |",
                  "|---|---|---|---|---|"]
        for name in ("ours", "ours before"):
            lines.append(f"| {name} | " + " | ".join(
                spread_cell([r[k] for r in start_rows if r["contender"] == name], 1 if k == "pss_mib" else 0)
                for k in ("mapped_ms", "first_request_ms", "fcp_ms", "pss_mib")) + " |")
        lines.append("")
    return lines


def write_profiles_results(rows):
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "profiles.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "first_fcp_ms", "second_fcp_ms", "first_mib", "second_mib",
                                    "first_beside_mib", "launch_plain_ms", "launch_named_ms", "second_processes"])
        writer.writeheader()
        writer.writerows(rows)


def write_notify_results(notify):
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "notify-latency.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["round", "contender", "icon", "title", "latency_ms"])
        for run in notify["runs"]:
            for title, ms in run["latency"].items():
                writer.writerow([run["round"], run["contender"], {"i": "yes", "f": "first"}.get(title[0], "no"), title,
                                 round(ms, 3)])
    with open(os.path.join(RESULTS, "notify-memory.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["moment", "ui_pss_kib", "ui_pss_anon_kib", "ui_pss_file_kib"])
        for moment in ("before", "peak", "after"):
            writer.writerow([moment, *(notify["memory"][f"{moment}_{key}_kib"] for key in ("pss", "anon", "file"))])


def start_cases_section(rows, options):
    """The four starts as a table of first paints, with the goals on them."""
    order = ["ours", "ours before", "floor", "floor-same", "chromium"]
    names = [n for n in order if any(r["contender"] == n for r in rows)]
    cases = [case_name(*c) for c in CASES]
    rounds = len({r["round"] for r in rows})

    def values(name, case, key="fcp_ms"):
        return [r[key] for r in rows if r["contender"] == name and r["case"] == case]

    lines = [START_CASES_HEADING, "",
             "Each contender's first start on a fresh profile (cold) and the same profile's next start (warm: its "
             "cache and cookies kept, the program ended by SIGTERM in between, as a session's end does), against "
             f"the service on this machine (local) and across a network with a {options.rtt:g} ms round trip "
             "(remote: the same fake behind bench/relay.py, which holds every byte for half of it each way, TLS "
             "included, and a connection's opening for one round trip as TCP's handshake would; the kernel here "
             f"has no netem). Interleaved: in each round, each network in turn and on it each contender's two "
             f"starts; {rounds} counted rounds after a warm-up. The page is served as a service serves its "
             "application: its assets `Cache-Control: public, max-age=31536000, immutable`, the page itself "
             "`no-cache` with an ETag (a warm start asks whether it changed and gets a 304).", "",
             "First contentful paint, ms after exec (median, min–max):", "",
             "| | " + " | ".join(names) + " | ours / floor | ours / chromium |",
             "|---|" + "---|" * (len(names) + 2)]
    for case in cases:
        ours = median(values("ours", case))
        floor = median(values("floor", case))
        chromium = median(values("chromium", case)) if "chromium" in names else float("nan")
        lines.append(f"| {case} | " + " | ".join(spread_cell(values(n, case)) for n in names) +
                     f" | {ours / floor:.2f} | {ours / chromium:.2f} |")
    lines += ["", "Requests for the page and its assets in a start (median): "
              + "; ".join(f"{case}: " + ", ".join(f"{n} {median(values(n, case, 'site_requests')):.0f}"
                                                  f" ({median(values(n, case, 'revalidations')):.0f} revalidated)"
                                                  for n in names) for case in cases[1::2]) + ".", ""]
    lines += ["Where our time goes in each case (medians, ms after exec):", "",
              "| | " + " | ".join(cases) + " |", "|---|" + "---|" * len(cases)]
    for key, label in (("mapped_ms", "window mapped"), ("first_request_ms", "first request received"),
                       ("fcp_ms", "first contentful paint")):
        lines.append(f"| {label} | " + " | ".join(f"{median(values('ours', c, key)):.0f}" for c in cases) + " |")
    lines += ["", "| Goal | Figure | |", "|---|---|---|"]
    for case in cases:
        r = median(values("ours", case)) / median(values("floor", case))
        spread = block_spread([x for x in rows if x["case"] == case], "ours", "floor", "fcp_ms")
        lines.append(f"| first paint ≤ 0.85 × floor, {case} | {r:.2f} (blocks of rounds: {spread}) | "
                     f"{'met' if r <= 0.85 else 'not met'} |")
    if "chromium" in names:
        case = case_name("remote", "warm")
        r = median(values("ours", case)) / median(values("chromium", case))
        spread = block_spread([x for x in rows if x["case"] == case], "ours", "chromium", "fcp_ms")
        lines.append(f"| first paint ≤ 0.8 × chromium, {case} | {r:.2f} (blocks of rounds: {spread}) | "
                     f"{'met' if r <= 0.8 else 'not met'} |")
    return lines + [""]


def write_start_cases_results(rows):
    with open(os.path.join(RESULTS, "start-up-cases.csv"), "w", newline="") as f:
        writer = csv.DictWriter(f, ["round", "case", "contender", "mapped_ms", "first_request_ms", "fcp_ms",
                                    "site_requests", "revalidations", "timeline"], extrasaction="ignore")
        writer.writeheader()
        writer.writerows(rows)


def replace_start_cases_section(section):
    replace_section(START_CASES_HEADING, section, "## Cold start and memory")


BRIDGE_HEADING = "## Script bridge"


def bridge_section(runs):
    """The bridge's round trip against the engine's bare one, over `runs`
    (one program each), ending with a blank line."""
    ratios = [r["ours"]["median"] / r["bare"]["median"] for r in runs]
    ratio = median(ratios)

    def cell(key, field, digits=3):
        return spread_cell([r[key][field] for r in runs], digits)
    lines = [BRIDGE_HEADING, "",
             "Round trips measured by one page, ours "
             "(`__TESSIVO_INTERNALS__.invoke(\"plugin:notification|is_permission_granted\")`, through the isolated "
             "world, the access check and the facility) against the engine's bare message round trip (a handler "
             "with reply and nothing else, in benchmark builds only), in blocks of 100 calls taken in turn, 40 of "
             f"each; {len(runs)} programs, one after the other. The engine's clock steps by 20 µs, a tenth of a round "
             "trip, so the middle figure is the median of the blocks' means; the tail is the calls' own 99th "
             "percentile. Figures: the median over the programs, their min–max in brackets.", "",
             "| | median (ms) | 99th percentile (ms) | calls/s, 100 in flight |", "|---|---|---|---|"]
    rows = [("ours", "bridge"), ("bare", "bare engine round trip"),
            ("isolated", "the same from the bridge's world, reached as the bridge is")]
    for key, label in rows:
        if all(key in r for r in runs):
            lines.append(f"| {label} | {cell(key, 'median')} | {cell(key, 'p99')} | {cell(key, 'throughput', 0)} |")
    lines.append(f"| ratio, bridge / bare | {ratio:.2f} ({min(ratios):.2f}–{max(ratios):.2f}) | | |")
    if all("isolated" in r for r in runs):
        floor = [r["isolated"]["median"] / r["bare"]["median"] for r in runs]
        ours = [r["ours"]["median"] / r["isolated"]["median"] for r in runs]
        lines += [f"| ratio, the bridge's world alone / bare | {median(floor):.2f} ({min(floor):.2f}–{max(floor):.2f}) "
                  "| | |",
                  f"| ratio, bridge / the bridge's world alone | {median(ours):.2f} ({min(ours):.2f}–{max(ours):.2f}) "
                  "| | |"]
    lines += ["", "Where a call's time goes, beyond the bare round trip (a profile of the UI process and timings "
              "taken inside it, 2026-12-18): the bridge's own world alone costs what the third row shows (the "
              "engine posts from an isolated world and answers into it more slowly than into the page's); of the "
              "rest, the engine's sending of the reply is some 15–20 µs for any value (the bare handler's included), "
              "turning the message into text and the answer into a value some 4 µs, and the program's own work "
              "(decoding the message, parsing the address, the access check, the facility, the reply's JSON) some "
              "2–5 µs; the page's scripts on both sides (the call's JSON, two events each way) some 5 µs. The "
              "longer message (the page, its address and origin, the call) costs a few µs more than the bare "
              "probe's.", "",
              "| Goal | Figure | |", "|---|---|---|",
              f"| bridge round trip ≤ 1.3 × the bare engine's | {ratio:.2f} | {'met' if round(ratio, 2) <= 1.3 else 'not met'} |",
              ""]
    return lines


def replace_bridge_section(section):
    replace_section(BRIDGE_HEADING, section, "## Notifications")


def write_outputs(bench, settings, second, bridge, notes, micro, soak, url_classes, idle, reopen, notify, profiles):
    os.makedirs(RESULTS, exist_ok=True)
    write_profiles_results(profiles)
    write_idle_results(idle, reopen)
    write_notify_results(notify)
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

    order = ["ours", "floor", "floor-same", "chromium"]
    names = sorted({r["contender"] for r in bench.rows} & set(order), key=order.index)
    write_start_cases_results(bench.start_rows)
    data = os.path.join(RESULTS, "start-up-medians.dat")
    with open(data, "w") as f:
        # One line per case, one column per contender: the first paints.
        f.write("# case " + " ".join(names) + "\n")
        for network, profile in CASES:
            case = case_name(network, profile)
            f.write(f'"{case}" ' + " ".join(
                f"{median([r['fcp_ms'] for r in bench.start_rows if r['contender'] == n and r['case'] == case]):.1f}"
                for n in names) + "\n")
    memory = os.path.join(RESULTS, "memory-medians.dat")
    with open(memory, "w") as f:
        f.write("# contender pss\n")
        for name in names:
            f.write(f"{name} {summarise(bench.rows, name, 'pss_mib')[0]:.1f}\n")
    chart = os.path.join(DOCS, "performance.png")
    columns = ", ".join(f'"{data}" using {i + 2}' + (":xtic(1)" if i == 0 else "") + f' title "{n}"'
                        for i, n in enumerate(names))
    script = f"""set terminal pngcairo size 1000,440 font "DejaVu Sans,10"
set output "{chart}"
set multiplot layout 1,2 title "Tessivo against a bare WebKitGTK window and Chromium (medians)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key outside below horizontal
set ylabel "first contentful paint, ms after exec"
set yrange [0:*]
plot {columns}
set ylabel "MiB (PSS, whole process tree, cold local start)"
unset key
plot "{memory}" using 2:xtic(1) title "memory" linecolor rgb "#0a3a22"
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
             *start_cases_section(bench.start_rows, bench.options),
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
    lines += ["", *bridge_section(bridge)]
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
              *notify_section(notify),
              *profiles_section(profiles, bench.rows),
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
