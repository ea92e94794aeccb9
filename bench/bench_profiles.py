"""A second profile beside the first: the cost of another account running
(its own process tree, its window's first paint) against the first's, and
a second launch of a named profile against one of the default.
"""

import os
import shutil
import subprocess
import time

from bench_common import BUILD, median, process_name, pss_kib

SECOND = "Second"


class Profiles:
    """Bench's profile figures; the desktop, the service and the process
    trees are BenchBase's."""

    def start_profile(self, env, args):
        started = time.time()
        process = subprocess.Popen([os.path.join(BUILD, "tessivo"), *args], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        fcp = self.service.wait_report("fcp", since=started, timeout=60)["fcp"] / 1000
        return process, (fcp - started) * 1000

    def own_tree_mib(self, pid):
        """The profile's process and everything it started (its web and
        network processes), not the other profile's."""
        pids = [pid] + self.desktop.descendants(pid)
        return sum(pss_kib(p) for p in pids) / 1024, {process_name(p) for p in pids}

    def profiles(self):
        rows = []
        launcher = os.path.join(BUILD, "tessivo")
        # The bench page, whose first paint is read: the sections before this
        # one leave pages of their own at the root.
        self.serve_bench_page(None)
        for round_ in range(1 + self.options.profile_runs):
            folder, env = self.fresh_env()
            first, first_fcp = self.start_profile(env, [])
            time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
            first_mib, _ = self.own_tree_mib(first.pid)
            second, second_fcp = self.start_profile(env, ["--profile", SECOND])
            time.sleep(self.options.settle)  # settled before it is measured, as the bench defines
            second_mib, names = self.own_tree_mib(second.pid)
            first_beside_mib, _ = self.own_tree_mib(first.pid)
            # Second launches of each, in turn: a named profile is found on
            # disk before anything is loaded.
            plain, named = [], []
            for _ in range(self.options.profile_launches):
                for args, into in (([], plain), (["--profile", SECOND], named)):
                    t = time.perf_counter()
                    subprocess.run([launcher, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    into.append((time.perf_counter() - t) * 1000)
            row = {"round": round_, "first_fcp_ms": first_fcp, "second_fcp_ms": second_fcp, "first_mib": first_mib,
                   "second_mib": second_mib, "first_beside_mib": first_beside_mib,
                   "launch_plain_ms": median(plain), "launch_named_ms": median(named),
                   "second_processes": len(names)}
            print(f"  round {round_}: first {first_fcp:.0f} ms {first_mib:.0f} MiB, second {second_fcp:.0f} ms "
                  f"{second_mib:.0f} MiB, second launches {row['launch_plain_ms']:.2f} / {row['launch_named_ms']:.2f} ms",
                  flush=True)
            if round_ > 0:
                rows.append(row)
            self.stop_tree(self.tree(first.pid) | self.tree(second.pid))
            shutil.rmtree(folder, ignore_errors=True)
        return rows
