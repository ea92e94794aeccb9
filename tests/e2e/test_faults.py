"""Faults around the program: its web process dying, the notification
service absent, slow or crashing, the single-instance channel unusable.
The program keeps running, with nothing lost that it should keep."""

import os
import signal
import subprocess
import threading
import time

from harness import PROGRAM, SERVICE, EndToEnd, Response, deadline, main, wait_until


class WebProcessTest(EndToEnd):
    time_limit = 240

    def test_the_web_process_runs_in_the_engines_sandbox(self):
        program = self.launch()
        self.desktop.find_window()
        self.service.wait_report("load", host=SERVICE)
        web = wait_until(lambda: self.desktop.web_processes(program), what="the web process")
        ours = os.readlink("/proc/self/ns/mnt")
        self.assertNotEqual(os.readlink(f"/proc/{web[0]}/ns/mnt"), ours)

    def test_a_killed_web_process_comes_back_three_times_then_the_offline_page_retries(self):
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script>"
                 "<body style='background:#1f6f8b'><script>report('load')</script>"))
        program = self.launch()
        window = self.desktop.find_window()
        self.service.wait_report("load", host=SERVICE)
        for attempt in range(3):
            since = time.time()
            for pid in wait_until(lambda: self.desktop.web_processes(program), what="the web process"):
                os.kill(pid, signal.SIGKILL)
            self.service.wait_report("load", host=SERVICE, since=since, timeout=30)
        # A fourth death within the minute: the offline page, not a fourth reload.
        since = time.time()
        for pid in wait_until(lambda: self.desktop.web_processes(program), what="the web process"):
            os.kill(pid, signal.SIGKILL)

        # A fourth reload would never show the offline page.
        wait_until(lambda: self.desktop.window_colour(window) == "#f7f5ee", timeout=30, interval=0.5,
                   what="the offline page")
        # The offline page is not the end: it tries again as it would for a
        # service that did not answer, first after two seconds.
        self.service.wait_report("load", host=SERVICE, since=since)
        wait_until(lambda: self.desktop.window_colour(window) == "#1f6f8b", interval=0.5,
                   what="the page back")
        self.assertTrue(program.running())


    def test_a_web_process_that_dies_before_its_first_page_came_comes_back_with_it(self):
        # The service holds its answer until the process is gone: the window
        # never heard of a page, and has no history to reload.
        asked, killed = threading.Event(), threading.Event()

        def page(request):
            if not killed.is_set():
                asked.set()
                killed.wait(deadline())
            return Response(200, "<!doctype html><script src='/__test/report.js'></script>"
                                 "<script>report('load')</script>")
        self.service.route(SERVICE, "/", page)
        program = self.launch()
        self.desktop.find_window()
        wait_until(asked.is_set, what="the first page asked for")
        for pid in self.desktop.web_processes(program):
            os.kill(pid, signal.SIGKILL)
        killed.set()
        self.service.wait_report("load", host=SERVICE)


class NotificationServiceFaultsTest(EndToEnd):
    time_limit = 240

    def open(self, scenario):
        self.send_window_to_scenario(scenario)
        self.program = self.launch()
        self.desktop.find_window()

    def test_no_notification_service_at_all(self):
        self.open({"listen": True, "notify": [{"title": "Personne"}]})
        done = self.service.wait_report("done", host=SERVICE)
        self.assertEqual(done["results"], [{"ok": True, "value": None}] * 2)
        # A quiet period, not a wait: the delivery's two-second limit for a
        # confirmation passes meanwhile, and the program must live through it.
        time.sleep(3)
        self.assertTrue(self.program.running())

    def test_a_slow_service_does_not_slow_the_page(self):
        server = self.desktop.start_notification_server("--reply-delay", "30")
        self.open({"notify": [{"title": "Lent"}] * 3})
        done = self.service.wait_report("done", host=SERVICE)
        self.assertEqual(done["results"], [{"ok": True, "value": None}] * 3)
        calls = server.wait_calls(3)
        # The page had its answers before the service gave any of its own.
        done_at = next(r["time"] for r in self.service.reports if r["data"].get("kind") == "done")
        self.assertLess(done_at, calls[0]["time"] + 30)

    def test_a_service_that_crashes_with_a_hundred_waiting_then_comes_back(self):
        server = self.desktop.start_notification_server()
        self.open({"listen": True, "notify": [{"title": f"n{i}"} for i in range(100)],
                   "then": {"delay": 4000, "listen": True, "notify": [{"title": "après"}]}})
        self.service.wait_report("done", host=SERVICE, where=lambda d: d["load"] == 0, timeout=60)
        server.wait_calls(100)
        server.control("Quit")
        # Its successor numbers from 1 again; the program delivers to it, and
        # its ids mean the new notifications, not the old ones.
        fresh = self.desktop.start_notification_server()
        call = fresh.wait_calls(1)[0]
        self.assertEqual((call["id"], call["summary"]), (1, "après"))
        fresh.control("InvokeAction", 1, "default")
        event = self.service.wait_report("event", host=SERVICE)["event"]
        self.assertEqual((event["actionId"], event["notification"]["title"]), ("tap", "après"))
        self.assertTrue(self.program.running())


class ChannelFaultsTest(EndToEnd):
    time_limit = 240

    def runtime(self):
        return self.desktop.xdg["XDG_RUNTIME_DIR"]

    def test_an_unwritable_socket_folder_runs_unprotected(self):
        runtime = self.runtime()
        subprocess.run(["mount", "--bind", runtime, runtime], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", runtime], check=True)
        self.addCleanup(subprocess.run, ["umount", runtime])
        program = self.launch()
        self.desktop.find_window()
        self.service.wait_report("load", host=SERVICE)
        self.assertTrue(program.running())

    def test_a_foreign_file_at_the_socket_path_is_replaced(self):
        with open(os.path.join(self.runtime(), "com_norvane_tessivo_si.sock"), "w") as f:
            f.write("not a socket")
        program = self.launch()
        self.desktop.find_window()
        second = subprocess.run([PROGRAM], env=self.desktop.env(), timeout=deadline())
        self.assertEqual(second.returncode, 0)
        self.assertTrue(program.running())

    def test_twenty_launches_at_once_leave_one_instance(self):
        launches = [subprocess.Popen([PROGRAM], env=self.desktop.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True) for _ in range(20)]
        self.addCleanup(lambda: [os.killpg(p.pid, signal.SIGKILL) for p in launches if p.poll() is None])
        self.desktop.find_window()
        wait_until(lambda: sum(p.poll() is not None for p in launches) >= 19, timeout=60, what="nineteen exits")
        self.assertEqual(sorted(p.poll() for p in launches if p.poll() is not None), [0] * 19)
        self.assertEqual(sum(p.poll() is None for p in launches), 1)


if __name__ == "__main__":
    main()
