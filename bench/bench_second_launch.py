"""The second launch: the launcher handing over to the running program,
against a bare C client of the same socket, and how soon the running window
has the focus again.
"""

import os
import shutil
import subprocess
import time

from bench_common import BUILD
from harness import wait_until


class SecondLaunch:
    """Bench's second launches; the running program is BenchBase's."""

    def second_launch(self):
        folder, env, process = self.with_program(b"<!doctype html><title>x</title><script src='/__test/report.js'>"
                                                 b"</script><script>report('ready')</script>")
        self.service.wait_report("ready", timeout=60)
        window = wait_until(lambda: self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo$"],
                                                   check=False).stdout.split(), what="the window")[0]
        exits, with_toolkit, focus, floor, missed = [], [], [], [], 0
        launcher = os.path.join(BUILD, "tessivo")
        client = os.path.join(BUILD, "bench", "baseline", "socket_client")
        socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "com_norvane_tessivo_si.sock")
        # The launcher against the bare C client, taken in turn.
        for i in range(self.options.floor_launches):
            t = time.perf_counter()
            subprocess.run([launcher], env=env)
            exits.append((time.perf_counter() - t) * 1000)
            t = time.perf_counter()
            subprocess.run([client, socket_path], env=env)
            floor.append((time.perf_counter() - t) * 1000)
        for i in range(self.options.launches):
            # The same launch with the toolkit and the engine loaded up front,
            # as a single executable would.
            t = time.perf_counter()
            subprocess.run([launcher], env=dict(env, LD_PRELOAD=os.path.join(BUILD, "libtessivo-app.so")))
            with_toolkit.append((time.perf_counter() - t) * 1000)
            time.sleep(0.05)  # launches spaced, as a user's are
        for i in range(10):
            self.desktop.x(["xdotool", "windowminimize", "--sync", window])
            t = time.perf_counter()
            subprocess.Popen([launcher], env=env)
            try:
                wait_until(lambda: self.desktop.x(["xdotool", "getactivewindow"], check=False).stdout.strip()
                           == window, timeout=5, interval=0.002, what="the focus")
            except TimeoutError:
                # Counted and reported: the window came back without the focus.
                missed += 1
                self.desktop.x(["xdotool", "windowactivate", "--sync", window], check=False)
                continue
            focus.append((time.perf_counter() - t) * 1000)
        self.stop_tree(self.tree(process.pid))
        shutil.rmtree(folder, ignore_errors=True)
        return {"exit": exits, "floor": floor, "exit_with_toolkit": with_toolkit, "focus": focus,
                "focus_missed": missed}
