"""Where the build under test is, and what every part of the end-to-end
harness stands on: the test's own network namespace, whether the machine
has a render node, waiting for a condition, and started processes, each
ended by PID.
"""

import os
import random
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("TESSIVO_BUILD_DIR", os.path.join(ROOT, "build", "test"))
PROGRAM = os.path.join(BUILD, "tessivo")
TLS = os.environ.get("TESSIVO_TLS_DIR", os.path.join(ROOT, "build", "tls"))
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")


def enter_private_network():
    """Re-executes this test in network and mount namespaces of its own, once:
    its ports and any mount it makes are its alone."""
    if os.environ.get("TESSIVO_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, TESSIVO_E2E_NETNS="1")
    os.execvpe("unshare", ["unshare", "-n", "-m", "--propagation", "private", "--", sys.executable] + sys.argv, env)


def has_render_node():
    """Whether a GPU render node can be opened: without one the program
    paints on the CPU."""
    try:
        return any(name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
                   for name in os.listdir("/dev/dri"))
    except OSError:
        return False


def free_display_number():
    """A display number far from the usual ones, with no lock file or socket."""
    while True:
        number = random.randrange(200, 2000)
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return number


# How long any state may take to come before a test gives up on it: a test
# waits for states (a report, a line of the window's log, a window, a call on
# the bus), never for a length of time, so a long deadline costs nothing
# when all is well. A loaded machine sets TESSIVO_E2E_SLOW (3 triples every
# deadline) rather than failing; a deadline given by a test is scaled the same.
DEFAULT_DEADLINE = 20.0
SLOW = max(1.0, float(os.environ.get("TESSIVO_E2E_SLOW") or 1))


def deadline(seconds=None):
    """A wait's limit in seconds: `seconds` (or the default), scaled for
    the machine."""
    return (DEFAULT_DEADLINE if seconds is None else seconds) * SLOW


def wait_until(predicate, timeout=None, interval=0.1, what="a condition"):
    deadline_at = time.monotonic() + deadline(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline_at:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


class Process:
    """A started program; its whole process group is ended at clean-up."""

    def __init__(self, args, env, log_path, stdin=subprocess.DEVNULL):
        self.args = args
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self.popen = subprocess.Popen(args, env=env, stdin=stdin, stdout=self._log, stderr=subprocess.STDOUT,
                                      start_new_session=True)
        self.pid = self.popen.pid

    def wait(self, timeout):
        return self.popen.wait(timeout=timeout)

    def running(self):
        return self.popen.poll() is None

    def output(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.popen.poll() is None:
            for sig, grace in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
                try:
                    os.killpg(self.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.popen.wait(timeout=grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
        # Helpers of the program (the engine's web and network processes) may
        # outlive it in its process group for a moment.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self._log.close()


class _Adopted:
    """A daemon started with Popen directly, ended like the others."""

    def __init__(self, popen):
        self.popen = popen
        self.pid = popen.pid

    def stop(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
                self.popen.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.popen.wait(timeout=3)
            except ProcessLookupError:
                pass
        if self.popen.stdout:
            self.popen.stdout.close()
