"""What the bench's parts share: where the build, the certificate, the
results and the docs are, readings of a process from /proc (memory, CPU time,
wake-ups, its sockets' peers), and the statistics of the figures.
"""

import base64
import ctypes
import hashlib
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The end-to-end harness gives the bench its desktop and fake service.
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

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


def rollup_kib(pid):
    """A process's memory summed over its mappings (/proc/<pid>/smaps_rollup),
    by field, in KiB: "Pss" and its parts "Pss_Anon" (heap and the like) and
    "Pss_File" (what files map, whose share moves with the other processes
    mapping the same pages)."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                fields = line.split()
                if len(fields) == 3 and fields[2] == "kB":
                    out[fields[0].rstrip(":")] = int(fields[1])
    except OSError:
        pass
    return out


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


def started_at(pid):
    """When a process started, in seconds since the epoch (to a clock tick):
    its age on the system's clock, taken from now."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            ticks = int(f.read().rsplit(")", 1)[1].split()[19])
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
    except OSError:
        return None
    return time.time() - (uptime - ticks / os.sysconf("SC_CLK_TCK"))


def pss_by_mapping(pid):
    """PSS (KiB) of a process by what is mapped: each library or file, and
    the anonymous memory (heap and the rest) as one."""
    out = {}
    name = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                    path = fields[5] if len(fields) > 5 else "[anonymous]"
                    name = os.path.basename(path) if path.startswith("/") else path
                elif fields[0] == "Pss:" and name is not None:
                    out[name] = out.get(name, 0) + int(fields[1])
    except OSError:
        pass
    return out


def count_files(folder):
    files, size = 0, 0
    for root, _, names in os.walk(folder):
        for name in names:
            try:
                size += os.lstat(os.path.join(root, name)).st_size
                files += 1
            except OSError:
                pass
    return files, size


def spki_hash(cert):
    der = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], capture_output=True, check=True).stdout
    key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der, capture_output=True,
                         check=True).stdout
    return base64.b64encode(hashlib.sha256(key).digest()).decode()


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks (None once it is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def per_thread(pid, file, read):
    """read(the text of /proc/<pid>/task/<tid>/<file>) for each thread of a
    process, by thread id; threads gone meanwhile are left out."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/{file}") as f:
                out[int(tid)] = read(f.read())
        except (OSError, IndexError, KeyError, ValueError):
            pass
    return out


def switches(pid):
    """Context switches (voluntary + involuntary) of each thread of a process."""
    def count(status):
        values = dict(line.split(":", 1) for line in status.splitlines() if "ctxt_switches" in line)
        return int(values["voluntary_ctxt_switches"]) + int(values["nonvoluntary_ctxt_switches"])
    return per_thread(pid, "status", count)


def run_ns(pid):
    """Time on a CPU of each thread of a process, in ns (the scheduler's own
    count, finer than the clock ticks of utime and stime)."""
    return per_thread(pid, "schedstat", lambda text: int(text.split()[0]))


def thread_name(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def socket_peers():
    """For each Unix socket's inode, the processes at its other end (`ss`)."""
    local_peer, users = {}, {}
    out = subprocess.run(["ss", "-xpn"], capture_output=True, text=True).stdout
    for line in out.splitlines()[1:]:
        tokens = line.split()
        if len(tokens) < 8:
            continue
        local_peer[tokens[5]] = tokens[7]
        users[tokens[5]] = sorted(set(re.findall(r'\("([^"]+)",pid=', " ".join(tokens[8:]))))
    return {local: "/".join(users[peer]) for local, peer in local_peer.items() if users.get(peer)}


def parse_probe(line):
    """A line the program's loop probe wrote: its counts, and the wake-ups by
    what was ready."""
    out = {"fds": {}}
    for key, value in re.findall(r"(fd\d+\(.*?\)|[a-z-]+)=(\d+)", line):
        if key.startswith("fd"):
            out["fds"][key] = int(value)
        else:
            out[key] = int(value)
    return out


def block_spread(rows, a, b, key, blocks=3):
    """The ratio a/b of medians over consecutive blocks of rounds, as a
    min–max: how much the figure moves from one part of the run to the next."""
    rounds = sorted({r["round"] for r in rows})
    size = max(1, len(rounds) // blocks)
    ratios = []
    for i in range(0, len(rounds) - size + 1, size):
        chosen = set(rounds[i:i + size])
        ra = [r[key] for r in rows if r["contender"] == a and r["round"] in chosen]
        rb = [r[key] for r in rows if r["contender"] == b and r["round"] in chosen]
        if ra and rb:
            ratios.append(median(ra) / median(rb))
    return f"{min(ratios):.2f}–{max(ratios):.2f}" if ratios else "n/a"


def summarise(rows, contender, key):
    values = [r[key] for r in rows if r["contender"] == contender]
    return median(values), min(values, default=float("nan")), max(values, default=float("nan"))


def replace_section(heading, section, before):
    """docs/performance.md with the section under `heading` replaced (or put
    before the first section whose heading starts with `before` when it has
    none), the rest as it was."""
    path = os.path.join(DOCS, "performance.md")
    lines = open(path).read().split("\n")
    if heading in lines:
        start = lines.index(heading)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    else:
        start = end = next(i for i, line in enumerate(lines) if line.startswith(before))
    with open(path, "w") as f:
        f.write("\n".join(lines[:start] + section + lines[end:]))
