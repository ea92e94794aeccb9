"""make bench: the program against the floor (a bare WebKitGTK window) and
against what users pick instead (Chromium in app mode), on the local fake
service, under Xvfb with a private bus and fresh XDG folders per run.

Writes docs/performance.md, docs/performance.png and the raw figures as
bench/results/*.csv, the address parser against ada included (--url-only:
that part alone). Contenders run interleaved (A B C A B C …): one warm-up
round, then --runs counted rounds. A page's notification against Chromium's
and the memory across 1,000 of them alone: --notify-latency-only (prints) or
--notify-latency-section (rewrites that section).
"""

import argparse
import os
import subprocess

# The parts of the bench sit beside this file: bench_common.py (paths, readings
# of /proc, statistics; it also puts the end-to-end harness on the path, so it
# comes first), bench_base.py (the desktop, the service, the contenders), one
# module per measurement, bench_url.py (the address parser against ada) and
# bench_report.py (docs/performance.md and bench/results/).
from bench_common import BUILD, DOCS, adopt_orphans, median, summarise
from bench_base import BenchBase
from bench_idle import Idle
from bench_in_use import InUse, Soak
from bench_notify_latency import NotifyLatency
from bench_profiles import Profiles
from bench_report import (bridge_section, cold_mapped_from_results, replace_bridge_section, idle_sections, notify_section, profiles_section,
                          replace_notify_section, replace_profiles_section, write_profiles_results,
                          replace_sections, replace_start_cases_section, start_cases_section, write_idle_results,
                          write_notify_results, write_outputs, write_start_cases_results)
from bench_second_launch import SecondLaunch
from bench_start_up import ENGINE_SETTINGS, StartUp
from bench_url import URL_ROUNDS, replace_url_section, run_url_vs_ada, url_section, write_url_results
import harness


class Bench(StartUp, Idle, SecondLaunch, InUse, NotifyLatency, Profiles, BenchBase):
    """Every measurement of the bench, on one desktop and one fake service."""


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
    parser.add_argument("--start-up-only", action="store_true",
                        help="only the four starts (cold and warm, local and remote): print, write nothing")
    parser.add_argument("--start-up-section", action="store_true",
                        help="the same, and rewrite its section of docs/performance.md and "
                             "bench/results/start-up-cases.csv")
    parser.add_argument("--bridge-runs", type=int, default=5, help="programs measuring the bridge, one after the other")
    parser.add_argument("--bridge-only", action="store_true",
                        help="only the bridge's round trip: print, and rewrite its section of docs/performance.md")
    parser.add_argument("--shell-cache-control", default="no-cache",
                        help="the Cache-Control of the page itself (its assets are kept a year)")
    parser.add_argument("--rtt", type=float, default=40.0,
                        help="the remote service's round trip in ms (half of it each way)")
    parser.add_argument("--only", action="append", default=[],
                        help="with --start-up-only: this contender alone (again for more), e.g. ours, floor")
    parser.add_argument("--settings-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--notifications-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--second-launch-only", action="store_true", help="for experiments: print, write nothing")
    parser.add_argument("--notify-count", type=int, default=200,
                        help="notifications of each kind (without and with an icon) per contender for the latency")
    parser.add_argument("--notify-rounds", type=int, default=2, help="the contenders in turn, the count shared out")
    parser.add_argument("--notify-memory-count", type=int, default=1000,
                        help="notifications with the icon between the two readings of the UI process's memory")
    parser.add_argument("--notify-latency-only", action="store_true",
                        help="only the latency of a page's notification, ours and Chromium's, and the memory across "
                             "notifications with an icon: print, write nothing")
    parser.add_argument("--notify-latency-section", action="store_true",
                        help="the same, and rewrite its section of docs/performance.md and "
                             "bench/results/notify-latency.csv, notify-memory.csv")
    parser.add_argument("--profile-runs", type=int, default=5, help="rounds of the second profile's measurement")
    parser.add_argument("--profile-launches", type=int, default=20, help="second launches of each kind per round")
    parser.add_argument("--profiles-only", action="store_true",
                        help="the second profile (and, with --before, the default's start-up against that build): "
                             "prints and rewrites that section alone")
    parser.add_argument("--before", help="a bench build of an earlier version, started in turn with ours")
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
                   options.start_up_only, options.start_up_section, options.bridge_only, options.idle_only, options.notify_latency_only,
                   options.notify_latency_section, options.profiles_only))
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
        if options.bridge_only:
            print("bridge", flush=True)
            section = bridge_section(bench.bridge())
            replace_bridge_section(section)
            print("\n".join(section))
            return
        if options.notify_latency_only or options.notify_latency_section:
            print("notification latency and memory", flush=True)
            notify = bench.notify_latency()
            section = notify_section(notify)
            if options.notify_latency_section:
                write_notify_results(notify)
                replace_notify_section(section)
            print("\n".join(section))
            return
        if options.profiles_only:
            if options.before:
                print("cold start, against the build before", flush=True)
                bench.rows += bench.interleaved([c for c in bench.contenders() if c[0] in ("ours", "ours before")],
                                                options.runs)
            print("a second profile", flush=True)
            profiles = bench.profiles()
            write_profiles_results(profiles)
            section = profiles_section(profiles, bench.rows)
            replace_profiles_section(section)
            print("\n".join(section))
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
        print("four starts and memory", flush=True)
        bench.run_start_up()
        if options.start_up_only or options.start_up_section:
            for name in ("ours", "ours before", "floor", "floor-same", "chromium"):
                if any(r["contender"] == name for r in bench.rows):
                    print(name, *(f"{k} {summarise(bench.rows, name, k)[0]:.0f}"
                                  for k in ("mapped_ms", "first_request_ms", "fcp_ms", "pss_mib")))
            section = start_cases_section(bench.start_rows, options)
            if options.start_up_section:
                write_start_cases_results(bench.start_rows)
                replace_start_cases_section(section)
            print("\n".join(section))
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
        print("notification latency and memory", flush=True)
        notify = bench.notify_latency()
        print("a second profile", flush=True)
        profiles = bench.profiles()
        soak = None
        if not options.no_soak:
            print("a day compressed", flush=True)
            soak = Soak(bench, options.soak_scale).run()
    finally:
        bench.close()
    write_outputs(bench, settings, second, bridge, notes, micro, soak, url_classes, idle, reopen, notify, profiles)
    print(open(os.path.join(DOCS, "performance.md")).read())


if __name__ == "__main__":
    main()
