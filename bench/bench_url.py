"""The address parser against ada: the run of bench/url/url_vs_ada, its
section of docs/performance.md and bench/results/url.csv.
"""

import csv
import json
import os
import subprocess

from bench_common import BUILD, RESULTS, median, replace_section


# The address parser against ada, class by class (bench/url/url_vs_ada.cpp):
# the goal of each, as a ratio of medians, ours / ada; None: reported only.
URL_GOALS = {"plain https": 0.8, "IDNA host": None}
URL_ROUNDS = 100
URL_HEADING = "## Addresses: our parser against ada"


def run_url_vs_ada(rounds):
    """Per class: nanoseconds per address of each round, ours and ada's."""
    out = subprocess.run([os.path.join(BUILD, "bench", "url", "url_vs_ada"), "--rounds", str(rounds)],
                         capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def url_section(classes, rounds):
    """The URL section of docs/performance.md, ending with a blank line."""
    blocks = 5
    lines = [URL_HEADING, "",
             "`bench/url/url_vs_ada` parses each class of addresses with our parser and with ada 3.4 "
             "(`bench/third_party/ada`, the same compiler and flags), in turn, the order swapped every round: "
             f"{rounds} rounds of a few milliseconds each. Figures are nanoseconds per address, medians with the "
             f"min–max over the rounds in brackets; the ratio is of the medians, with its range over {blocks} blocks "
             "of consecutive rounds. Raw figures: `bench/results/url.csv`.", "",
             "| addresses | ours (ns) | ada (ns) | ours / ada | over blocks | goal | |",
             "|---|---|---|---|---|---|---|"]
    for c in classes:
        ours, ada = c["ours_ns"], c["ada_ns"]
        ratio = median(ours) / median(ada)
        size = max(1, len(ours) // blocks)
        ratios = [median(ours[i:i + size]) / median(ada[i:i + size]) for i in range(0, len(ours) - size + 1, size)]
        goal = URL_GOALS.get(c["class"], 1.0)
        verdict = "reported" if goal is None else ("met" if ratio <= goal else "not met")
        lines.append(f"| {c['class']} ({c['addresses']}) | {median(ours):.0f} ({min(ours):.0f}–{max(ours):.0f}) | "
                     f"{median(ada):.0f} ({min(ada):.0f}–{max(ada):.0f}) | {ratio:.2f} | "
                     f"{min(ratios):.2f}–{max(ratios):.2f} | {'—' if goal is None else f'≤ {goal}'} | {verdict} |")
    lines += ["", "The classes and their addresses are in `bench/url/url_vs_ada.cpp`; `mixed` is all of them in one "
              "list. Plain absolute addresses of the special schemes (with credentials, IPv4 and IPv6 hosts "
              "included) take a fast path that copies the input once; relative references, dot segments, "
              "percent-encoding and IDNA hosts (through ICU) take the full state machine. Alone: "
              "`python3 bench/run_bench.py --url-only` (or `make bench-url`) rewrites this section only.", ""]
    return lines


def write_url_results(classes):
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "url.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["class", "round", "ours_ns", "ada_ns"])
        for c in classes:
            for i, (a, b) in enumerate(zip(c["ours_ns"], c["ada_ns"])):
                writer.writerow([c["class"], i, a, b])


def replace_url_section(section):
    """docs/performance.md with its URL section replaced (or put before the
    micro-benchmarks when it has none), the rest as it was."""
    replace_section(URL_HEADING, section, "## Micro-benchmarks")
