"""tests/e2e/under_load.sh: the load it starts is there, busy, for as long
as the command it runs, and gone with it, whether the command passed,
failed or the script was interrupted."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import ROOT, wait_until  # noqa: E402

SCRIPT = os.path.join(ROOT, "tests", "e2e", "under_load.sh")


def workers(pid):
    """The load's process and its workers that run: not those ended (a
    zombie nobody reaped is ended)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] != "Z" and (int(entry) == pid or int(fields[1]) == pid):
                    found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


# What the command under load sees: the load's process and how many of its
# workers are busy on a core (they start a moment after it).
PROBE = """
import os, sys
sys.path.insert(0, %r)
from under_load_test import workers
from processes import wait_until
pid = int(os.environ["TESSIVO_LOAD_PID"])
wait_until(lambda: len(workers(pid)) >= 1 + os.cpu_count(), what="the workers")
print(pid, len(workers(pid)), flush=True)
sys.exit(int(sys.argv[1]))
""" % os.path.dirname(os.path.abspath(__file__))


class UnderLoadTest(unittest.TestCase):
    def run_probe(self, status):
        result = subprocess.run([SCRIPT, "/usr/bin/python3", "-c", PROBE, str(status)], capture_output=True,
                                text=True, timeout=120)
        load, running = map(int, result.stdout.split())
        return result.returncode, load, running

    def test_the_load_runs_beside_the_command_and_ends_with_it(self):
        for status in (0, 3):
            with self.subTest(status=status):
                code, load, running = self.run_probe(status)
                self.assertEqual(code, status)  # the command's own outcome
                self.assertGreaterEqual(running, 1 + os.cpu_count())  # stress-ng and a worker per core
                wait_until(lambda: not workers(load), what="the load to end")

    def test_an_interrupted_run_ends_its_load(self):
        script = subprocess.Popen([SCRIPT, "/usr/bin/python3", "-c",
                                   PROBE.replace("sys.exit(int(sys.argv[1]))", "time.sleep(600)"), "0"],
                                  stdout=subprocess.PIPE, text=True, start_new_session=True)
        try:
            load = int(script.stdout.readline().split()[0])
            self.assertTrue(workers(load))
            os.kill(script.pid, signal.SIGTERM)
            script.wait(timeout=60)
            wait_until(lambda: not workers(load), what="the load to end")
        finally:
            try:
                os.killpg(script.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            script.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
