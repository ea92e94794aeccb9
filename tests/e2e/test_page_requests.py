"""What the service's pages ask of a desktop client: files to download,
the microphone, the camera and the location, spelling, and the user's
attention when a notification comes while the window is behind others."""

import json
import os
import urllib.parse
import shutil
import signal
import subprocess
import time

from harness import OTHER, ROOT, SERVICE, SLOW, EndToEnd, Response, _Adopted, deadline, main, wait_until

FILE_MANAGER = os.path.join(ROOT, "tests", "support", "fake_file_manager.py")
CONTENT = b"%PDF-1.4 " + bytes(range(256)) * 40
STAGING = ".tessivo-downloads"  # the program's own folder inside the Download folder


def attachment(name, content=CONTENT, chunks=None, length=True):
    """A route's answer: `content` as an attachment named `name`, sent at
    once or chunk by chunk."""
    headers = [("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name))]
    if chunks is not None and length:
        headers.append(("Content-Length", str(len(content))))
    return lambda request: Response(200, content, "application/octet-stream", headers=headers,
                                    chunks=chunks() if chunks else None)


def slowly(content, pieces, pause):
    """A download the server sends a piece at a time, `pause` seconds apart:
    the server's pace, which the tests need to be slow, not a wait."""
    def chunks():
        size = -(-len(content) // pieces)
        for start in range(0, len(content), size):
            yield content[start:start + size]
            time.sleep(pause)  # the server's pace
    return chunks


# A field that has the focus, for what the user types, on white.
SPELLING_PAGE = ("<!doctype html><meta charset='utf-8'><script src='/__test/report.js'></script>"
                 "<body style='margin:0;background:#fff'><textarea id='t' spellcheck='true' "
                 "style='position:absolute;left:20px;top:20px;width:600px;height:80px;font:28px sans-serif;"
                 "border:0;outline:0;background:#fff;color:#000'></textarea>"
                 "<script>document.getElementById('t').focus(); report('ready');</script>")


class PageRequests(EndToEnd):
    """What the tests below share: the user's Download folder, the window's
    log of what it shows, keys, and a fake file manager."""

    time_limit = 240

    def setUp(self):
        super().setUp()
        self.answered = 0  # the bar's questions answered so far
        # The user's Download folder, as XDG names it.
        self.downloads = os.path.join(self.desktop.dir, "Téléchargements")
        with open(os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    def start_file_manager(self):
        log = os.path.join(self.desktop.dir, "file-manager.jsonl")
        process = subprocess.Popen(["/usr/bin/python3", FILE_MANAGER, "--log", log], env=self.desktop.env(),
                                   stdout=subprocess.PIPE, start_new_session=True)
        self.desktop.processes.append(_Adopted(process))
        self.assertEqual(process.stdout.readline().strip(), b"ready")

        def calls():
            try:
                with open(log) as f:
                    return [json.loads(line) for line in f]
            except FileNotFoundError:
                return []
        return calls

    def notify_when_told(self, content=""):
        """The service's page (with `content`) raises a notification once the
        test appends to the list returned."""
        go = []
        self.service.route(SERVICE, "/go", lambda request: Response(200 if go else 204, b""))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script>" + content +
                 "<script>var t = setInterval(function () { fetch('/go').then(function (r) {"
                 "  if (r.status == 200) { clearInterval(t); new Notification('Bonjour'); report('raised'); } }); }, 50);"
                 "report('ready');</script>"))
        return go

    def other_window(self):
        """Another program's window, "Autre"; returns its id."""
        other = subprocess.Popen(["/usr/bin/python3", "-c",
                                  "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
                                  "w = Gtk.Window(title='Autre'); w.connect('destroy', Gtk.main_quit);"
                                  "w.show_all(); Gtk.main()"], env=self.desktop.env(), start_new_session=True)
        self.desktop.processes.append(_Adopted(other))
        return self.desktop.find_window(title="Autre")

    def answer(self, keys, report, **where):
        """Answers the bar's question with its button's keys, once the bar
        is in place, and returns the page's report of the outcome."""
        wait_until(lambda: self.ui().count("bar in place: permission") > self.answered, what="the bar in place")
        self.answered += 1
        self.key(keys)
        return self.service.wait_report(report, host=SERVICE, **where)

    def urgent(self):
        return "urgency hint bit is set" in self.desktop.window_property(self.window, "WM_HINTS")

    def listing(self):
        """The Download folder as the user sees it, without the program's own folder."""
        return sorted(n for n in os.listdir(self.downloads) if n != STAGING) if os.path.isdir(self.downloads) else []

    def staged(self):
        """What is under way, or left, in the program's own folder."""
        path = os.path.join(self.downloads, STAGING)
        return sorted(os.listdir(path)) if os.path.isdir(path) else []



class PageRequestsTest(PageRequests):
    def test_attachments_land_in_the_download_folder_under_names_of_their_own(self):
        server = self.desktop.start_notification_server()
        opened = self.desktop.install_url_recorder(mime_types=("application/pdf",))
        shown = self.start_file_manager()
        self.service.route(SERVICE, "/rapport", lambda request: Response(
            200, CONTENT, "application/pdf", headers=[("Content-Disposition", 'attachment; filename="rapport.pdf"')]))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/rapport'; }, 300);"
                 "setTimeout(function () { location.href = '/rapport'; }, 2500);</script>"))
        self.launch_with_log()
        wait_until(lambda: self.listing() == ["rapport (1).pdf", "rapport.pdf"],
                   what=f"two downloads ({self.listing()})")
        for name in ("rapport.pdf", "rapport (1).pdf"):
            path = os.path.join(self.downloads, name)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), CONTENT, name)
            self.assertEqual(os.stat(path).st_mode & 0o111, 0, name)

        # The end is said on the desktop, with a way to the file.
        done = server.wait_calls(2)
        self.assertEqual([(c["summary"], c["body"]) for c in done],
                         [("Téléchargement terminé", "rapport.pdf"), ("Téléchargement terminé", "rapport (1).pdf")])
        self.assertEqual(done[0]["actions"], ["default", "", "0", "Ouvrir", "1", "Afficher dans le dossier"])
        server.control("InvokeAction", done[0]["id"], "0")
        wait_until(opened, what="the file opened")
        self.assertEqual(opened(), [os.path.join(self.downloads, "rapport.pdf")])
        server.control("InvokeAction", done[1]["id"], "1")
        wait_until(shown, what="the file shown in its folder")
        self.assertEqual(shown()[0]["uris"],
                         ["file://" + self.downloads.replace("é", "%C3%A9") + "/rapport%20(1).pdf"])
        self.assertEqual(sorted(os.listdir(self.downloads)), ["rapport (1).pdf", "rapport.pdf"])

    def test_a_download_cut_off_leaves_nothing_and_says_so(self):
        server = self.desktop.start_notification_server()

        def cut(request):
            # A promised length the server never sends: the connection closes early.
            return Response(200, CONTENT[:1000], "application/octet-stream",
                            headers=[("Content-Disposition", "attachment; filename*=UTF-8''coup%C3%A9.bin"),
                                     ("Content-Length", str(len(CONTENT))), ("Connection", "close")])
        self.service.route(SERVICE, "/cut", cut)
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/cut'; }, 300);</script>"))
        self.launch_with_log()
        failed = server.wait_calls(1, timeout=60)[0]
        self.assertEqual((failed["summary"], failed["body"]), ("Échec du téléchargement", "coupé.bin"))
        wait_until(lambda: self.staged() == [], what="what was staged cleared")
        self.assertEqual(self.listing(), [])

    def test_links_planted_in_the_download_folder_change_nothing_outside_it(self):
        server = self.desktop.start_notification_server()
        outside = os.path.join(self.desktop.dir, "ailleurs")
        os.makedirs(outside)
        with open(os.path.join(outside, "precious"), "w") as f:
            f.write("keep me")
        os.makedirs(self.downloads)
        planted = {
            # Dangling, where the program once wrote, where the engine writes, where the file goes.
            ".rapport.pdf.part": os.path.join(outside, "a"),
            ".rapport.pdf.part.wkdownload": os.path.join(outside, "b"),
            "rapport.pdf": os.path.join(outside, "c"),
            "rapport.pdf.wkdownload": os.path.join(outside, "d"),
            # To a real file, and to the folder outside, at the next free names and at the program's own folder.
            "rapport (1).pdf": os.path.join(outside, "precious"),
            "rapport (2).pdf": outside,
            STAGING: outside,
        }
        for name, target in planted.items():
            os.symlink(target, os.path.join(self.downloads, name))
        euros = "€" * 100 + ".txt"  # 304 bytes: cut, on a character's boundary
        self.service.route(SERVICE, "/rapport", attachment("rapport.pdf"))
        self.service.route(SERVICE, "/euros", attachment(euros, b"euros"))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/rapport'; }, 300);"
                 "setTimeout(function () { location.href = '/euros'; }, 700);</script>"))
        self.launch_with_log()
        wait_until(lambda: len(self.listing()) == len(planted) + 1, what="the two files")
        with open(os.path.join(self.downloads, "rapport (3).pdf"), "rb") as f:
            self.assertEqual(f.read(), CONTENT)
        with open(os.path.join(self.downloads, "€" * 66), "rb") as f:
            self.assertEqual(f.read(), b"euros")
        self.assertEqual(sorted(os.listdir(outside)), ["precious"])
        with open(os.path.join(outside, "precious")) as f:
            self.assertEqual(f.read(), "keep me")
        for name, target in planted.items():
            if name != STAGING:
                self.assertEqual(os.readlink(os.path.join(self.downloads, name)), target, name)
        # The link at the program's own folder was replaced, not followed,
        # and once the downloads ended nothing of the program's is left.
        wait_until(lambda: not os.path.lexists(os.path.join(self.downloads, STAGING)),
                   what="the staging folder gone")
        # The two ended together: one notification says so.
        done = server.wait_calls(1)
        # A quiet period, not a wait: a second notification, which must not
        # come, would show in it.
        time.sleep(1.5)
        self.assertEqual([(c["summary"], c["body"]) for c in server.calls()],
                         [("2 téléchargements terminés", "rapport (3).pdf, " + "€" * 66)])

    def test_downloads_nobody_asked_for_are_few_and_make_one_notification(self):
        server = self.desktop.start_notification_server()
        # Slow enough that the page's downloads run side by side, all named alike.
        self.service.route(SERVICE, "/rapport", attachment("rapport.pdf", chunks=slowly(CONTENT, 4, 0.3)))
        self.service.route(SERVICE, "/clic", attachment("clic.pdf"))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>"
                 "<a id='clic' href='/clic' download style='position:absolute;left:10px;top:10px;width:200px;"
                 "height:40px;display:block'>clic</a><script>"
                 "for (var i = 0; i < 40; i++) { var f = document.createElement('iframe');"
                 "  f.style.display = 'none'; f.src = '/rapport?frame=' + i; document.body.appendChild(f); }"
                 "for (var j = 0; j < 3; j++) { var a = document.createElement('a'); a.href = '/rapport?a=' + j;"
                 "  a.download = 'rapport.pdf'; document.body.appendChild(a); a.click(); }"
                 "report('ready');</script>"))
        self.launch_with_log()
        self.service.wait_report("ready", host=SERVICE)
        wait_until(lambda: len(self.listing()) == 3, what=f"three downloads")
        # A quiet period, not a wait: a fourth download, which must not
        # come, would show in it.
        time.sleep(4)
        self.assertEqual(self.listing(), ["rapport (1).pdf", "rapport (2).pdf", "rapport.pdf"])
        for name in self.listing():
            with open(os.path.join(self.downloads, name), "rb") as f:
                self.assertEqual(f.read(), CONTENT, name)
        self.assertEqual([(c["summary"], c["body"]) for c in server.calls()],
                         [("3 téléchargements terminés", "rapport.pdf, rapport (1).pdf, rapport (2).pdf")])
        # Every other one the page started was refused (those the engine got to).
        self.assertGreater(len([line for line in self.ui() if line.startswith("download refused")]), 30)
        # The user's own click is not the page's budget.
        self.click(self.window, {"x": 100, "y": 30})
        wait_until(lambda: "clic.pdf" in self.listing(), what="the download the user asked for")
        self.assertEqual(self.staged(), [])

    def test_a_download_cut_short_by_a_kill_leaves_nothing_under_its_name(self):
        self.service.route(SERVICE, "/gros", attachment("gros.bin", b"x" * 1000000,
                                                        chunks=slowly(b"x" * 1000000, 100, 0.5)))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/gros'; }, 300);</script>"))
        program = self.launch_with_log()
        # Killed once part of it is on disk.
        staging = os.path.join(self.downloads, STAGING)
        wait_until(lambda: any(os.path.getsize(os.path.join(staging, name)) > 0 for name in self.staged()),
                   what="the download under way")
        os.killpg(program.pid, signal.SIGKILL)
        program.wait(timeout=deadline())
        self.assertEqual(self.listing(), [])
        self.assertEqual(len(self.staged()), 1)
        # The next start clears what the killed one left.
        self.service.route(SERVICE, "/", lambda request: Response(200, "<!doctype html><p>ici</p>"))
        self.launch_with_log()
        wait_until(lambda: self.staged() == [], what="the leftover cleared")
        self.assertEqual(self.listing(), [])

    def test_a_deleted_staging_folder_stops_no_download_and_none_stays_between_them(self):
        slow = b"s" * 400000
        self.service.route(SERVICE, "/lent", attachment("lent.bin", slow, chunks=slowly(slow, 40, 0.25)))
        self.service.route(SERVICE, "/vite", attachment("vite.bin"))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/lent'; }, 300);</script>"))
        self.launch_with_log()
        wait_until(lambda: self.staged(), what="the slow download under way")
        # While one runs, the program's own folder is a real, private folder.
        info = os.lstat(os.path.join(self.downloads, STAGING))
        self.assertEqual(oct(info.st_mode & 0o170777), oct(0o040700))
        # The user (or a cleaning tool) deletes the program's folder.
        shutil.rmtree(os.path.join(self.downloads, STAGING))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/vite'; }, 300);</script>"))
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        wait_until(lambda: "vite.bin" in self.listing(), what="the next download")
        with open(os.path.join(self.downloads, "vite.bin"), "rb") as f:
            self.assertEqual(f.read(), CONTENT)
        # Once nothing is under way, nothing of the program's is left there.
        wait_until(lambda: not os.path.exists(os.path.join(self.downloads, STAGING)),
                   what="the staging folder gone")
        self.assertNotIn("lent.bin", self.listing())

    def test_a_download_larger_than_the_free_space_fails_and_leaves_nothing(self):
        server = self.desktop.start_notification_server()
        # A full disk: a small file system of its own (the test's own mount namespace).
        os.makedirs(self.downloads)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.downloads], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.downloads])
        big = b"y" * (3 * 1024 * 1024)
        # One announces its size and is refused before anything is written; the
        # other does not, and fills the disk.
        self.service.route(SERVICE, "/annonce", attachment("annoncé.bin", big, chunks=slowly(big, 30, 0.2)))
        self.service.route(SERVICE, "/flux", attachment("flux.bin", big, chunks=slowly(big, 30, 0.05), length=False))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/annonce'; }, 300);</script>"))
        program = self.launch_with_log()
        refused = server.wait_calls(1)
        self.assertEqual((refused[0]["summary"], refused[0]["body"]), ("Échec du téléchargement", "annoncé.bin"))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>setTimeout(function () { location.href = '/flux'; }, 300);</script>"))
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        failed = server.wait_calls(2, timeout=30)
        self.assertEqual((failed[1]["summary"], failed[1]["body"]), ("Échec du téléchargement", "flux.bin"))
        wait_until(lambda: self.staged() == [], what="what was staged cleared")
        self.assertEqual(self.listing(), [])
        self.assertTrue(program.running())

    def test_location_and_microphone_are_asked_of_the_user(self):
        page = """<!doctype html><script src="/__test/report.js"></script><body><script>
          function where() {
            navigator.geolocation.getCurrentPosition(function () { report("where", {ok: true}); },
              function (e) { report("where", {ok: false, code: e.code}); });
          }
          function microphone() {
            navigator.mediaDevices.getUserMedia({audio: true}).then(function () { report("microphone", {ok: true}); },
              function (e) { report("microphone", {ok: false, name: e.name}); });
          }
          addEventListener("message", function (e) { if (e.data == "where") where(); else microphone(); });
          where();
        </script><iframe src="https://other.localhost/asks"></iframe>"""
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        self.launch_with_log(TESSIVO_TEST_MOCK_DEVICES="1")
        wait_until(lambda: "permission service.localhost veut connaître votre position" in self.ui(),
                   what="the bar's question")
        self.assertEqual(self.answer("alt+r", "where")["code"], 1)  # Refuser: PERMISSION_DENIED

        since = time.time()
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        wait_until(lambda: self.ui().count("permission service.localhost veut connaître votre position") == 1,
                   what="no second question")
        # The answer holds for the run: the reloaded page's request is refused without a question.
        self.assertEqual(self.service.wait_report("where", host=SERVICE, since=since)["code"], 1)

        since = time.time()
        self.service.route(SERVICE, "/", lambda request: Response(
            200, page.replace("where();\n        </script>", "microphone();\n        </script>")))
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        wait_until(lambda: "permission service.localhost veut utiliser votre micro" in self.ui(),
                   what="the microphone's question")
        self.assertEqual(self.answer("alt+a", "microphone", since=since)["ok"], True)  # Autoriser
        # Nothing of the other host's frame ever loaded, so it asked nothing.
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])
        self.assertEqual(len([line for line in self.ui() if line.startswith("permission ")]), 2)

    def test_a_frame_of_another_origin_is_asked_not_given_what_the_service_was(self):
        frame = """<!doctype html><script src="/__test/report.js"></script><script>
          navigator.mediaDevices.getUserMedia({audio: true}).then(function () { report("frame", {ok: true}); },
            function (e) { report("frame", {ok: false, name: e.name}); });
        </script>"""
        page = """<!doctype html><script src="/__test/report.js"></script><body><script>
          navigator.mediaDevices.getUserMedia({audio: true}).then(function () {
            report("top", {ok: true});
            var f = document.createElement("iframe");
            f.allow = "microphone"; f.src = "https://service.localhost:8443/asks";
            document.body.appendChild(f);
          }, function (e) { report("top", {ok: false}); });
        </script>"""
        self.service.route(SERVICE, "/asks", lambda request: Response(200, frame))
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        self.launch_with_log(TESSIVO_TEST_MOCK_DEVICES="1")
        question = "permission service.localhost veut utiliser votre micro"
        self.wait_ui(question)
        self.assertTrue(self.answer("alt+a", "top")["ok"])  # Autoriser
        # The frame's request is the user's to answer again.
        wait_until(lambda: self.ui().count(question) == 2, what="the question asked again")
        self.assertEqual(self.answer("alt+r", "frame"),  # Refuser
                         {"kind": "frame", "href": "https://service.localhost:8443/asks", "ok": False,
                          "name": "NotAllowedError"})
        # A question the page leaves behind goes with it.
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script>navigator.geolocation.getCurrentPosition(function () {});</script>"))
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        self.wait_ui("permission service.localhost veut connaître votre position")
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        self.wait_ui("permission questions dropped")

    def test_sharing_the_screen_is_asked_once_per_run_and_only_of_the_service(self):
        share = """function share(who) {
            navigator.mediaDevices.getDisplayMedia({video: true}).then(function (stream) {
              var tracks = stream.getVideoTracks();
              report(who, {ok: true, video: tracks.length, track: tracks[0].kind});
              stream.getTracks().forEach(function (t) { t.stop(); });
            }, function (e) { report(who, {ok: false, name: e.name}); });
          }"""
        button = ('<button style="position:absolute;left:0;top:0;width:300px;height:200px" '
                  'onclick="share(\'%s\')">Partager</button>')
        page = ("""<!doctype html><script src="/__test/report.js"></script><body style="margin:0">"""
                + button % "screen" + "<script>" + share + """
                  share("unasked");
                  report("ready", {rtc: typeof RTCPeerConnection});
                </script>""")
        frame_page = ("""<!doctype html><script src="/__test/report.js"></script><body style="margin:0">"""
                      + button % "frame" + "<script>" + share + 'report("frame ready", {})</script>')
        host_page = """<!doctype html><script src="/__test/report.js"></script><body style="margin:0">
          <iframe src="https://service.localhost:8443/share" style="position:absolute;left:0;top:0;width:300px;height:200px;
          border:0"></iframe><script>report("ready", {})</script>"""
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        self.service.route(SERVICE, "/share", lambda request: Response(200, frame_page))
        question = "permission Partager votre écran avec service.localhost ?"
        program = self.launch_with_log(TESSIVO_TEST_MOCK_DEVICES="1")
        # Without the user's action, refused by the engine: no question.
        self.assertEqual(self.service.wait_report("unasked", host=SERVICE)["ok"], False)
        # Calls need WebRTC, which this engine is built without; the page can tell.
        self.assertEqual(self.service.wait_report("ready", host=SERVICE)["rtc"], "undefined")
        self.assertNotIn(question, self.ui())

        self.click(self.window, {"x": 150, "y": 100})
        self.wait_ui(question)
        shared = self.answer("alt+a", "screen")  # Autoriser
        self.assertEqual((shared["ok"], shared["video"], shared["track"]), (True, 1, "video"))
        # Once per run: the next share is not asked again.
        since = time.time()
        self.click(self.window, {"x": 150, "y": 100})
        self.assertTrue(self.service.wait_report("screen", host=SERVICE, since=since)["ok"])
        self.assertEqual(self.ui().count(question), 1)

        # A frame of another origin (the service's host on another port: one
        # of another host does not load at all) never gets it, and the user
        # is not asked.
        since = time.time()
        self.service.route(SERVICE, "/", lambda request: Response(200, host_page))
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "F5"])
        self.service.wait_report("frame ready", host=SERVICE, since=since)
        self.click(self.window, {"x": 150, "y": 100})
        refused = self.service.wait_report("frame", host=SERVICE, since=since)
        self.assertEqual((refused["href"], refused["ok"]), ("https://service.localhost:8443/share", False))
        self.assertEqual(self.ui().count(question), 1)

        # The next run asks again; refused, the page hears NotAllowedError.
        self.key("ctrl+q")
        program.wait(timeout=deadline())
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        since = time.time()
        self.launch_with_log(TESSIVO_TEST_MOCK_DEVICES="1")
        self.service.wait_report("ready", host=SERVICE, since=since)
        self.click(self.window, {"x": 150, "y": 100})
        wait_until(lambda: self.ui().count(question) == 2, what="the question asked again")
        refused = self.answer("alt+r", "screen", since=since)  # Refuser
        self.assertEqual((refused["ok"], refused["name"]), (False, "NotAllowedError"))

    def test_a_frame_of_another_origin_gets_no_screen_and_no_remembered_answer_even_back_from_the_cache(self):
        kept = [("Cache-Control", "private, max-age=600")]
        ask = """function ask(which) {
              var asked = which == "screen" ? navigator.mediaDevices.getDisplayMedia({video: true})
                                            : navigator.mediaDevices.getUserMedia({audio: true});
              asked.then(function (stream) { stream.getTracks().forEach(function (t) { t.stop(); });
                                             report(which, {ok: true}); },
                         function (e) { report(which, {ok: false, name: e.name}); });
            }"""
        button = ('<button style="position:absolute;left:0;top:%dpx;width:300px;height:200px" '
                  'onclick="ask(\'%s\')">%s</button>')
        # What a frame of another origin (the service's host on another
        # port) asks for: the screen, or the microphone.
        frame = ("""<!doctype html><script src="/__test/report.js"></script><body style="margin:0">"""
                 + button % (0, "%s", "Demander") + "<script>" + ask + 'report("%s ready", {});</script>')
        # The service's page with both frames, each let ask for what it asks.
        framed = """<!doctype html><script src="/__test/report.js"></script><body style="margin:0">
          <iframe allow="display-capture" src="https://service.localhost:8443/screen"
                  style="position:absolute;left:0;top:0;width:300px;height:200px;border:0"></iframe>
          <iframe allow="camera; microphone" src="https://service.localhost:8443/microphone"
                  style="position:absolute;left:0;top:250px;width:300px;height:200px;border:0"></iframe>
          <a href="/plain" style="position:absolute;left:400px;top:0;width:100px;height:40px">suite</a>
          <script>addEventListener("pageshow", function (e) { report("framed", {persisted: e.persisted}); });</script>"""
        # The service's own page, which asks for itself.
        plain = ("""<!doctype html><script src="/__test/report.js"></script><body style="margin:0">"""
                 + button % (0, "screen", "Écran") + button % (250, "microphone", "Micro")
                 + "<script>" + ask + 'report("plain", {});</script>')
        for which in ("screen", "microphone"):
            self.service.route(SERVICE, "/" + which,
                               lambda request, which=which: Response(200, frame % (which, which), headers=kept))
        self.service.route(SERVICE, "/", lambda request: Response(200, framed, headers=kept))
        self.service.route(SERVICE, "/plain", lambda request: Response(200, plain))
        asked = lambda: [line for line in self.ui() if line.startswith("permission ")]
        self.launch_with_log(TESSIVO_TEST_MOCK_DEVICES="1")
        self.service.wait_report("screen ready", host=SERVICE)
        self.service.wait_report("microphone ready", host=SERVICE)
        for visit in ("fresh", "back from the cache"):
            with self.subTest(visit=visit):
                if visit != "fresh":
                    # The service's own page is given both, for the run…
                    since = time.time()
                    self.click(self.window, {"x": 450, "y": 20})
                    self.service.wait_report("plain", host=SERVICE, since=since)
                    for which, y in (("screen", 100), ("microphone", 350)):
                        before = len(asked())
                        self.click(self.window, {"x": 150, "y": y})
                        wait_until(lambda: len(asked()) > before, what="the service's question")
                        self.assertTrue(self.answer("alt+a", which, since=since)["ok"])
                    # …then Back brings the framed page back whole.
                    since = time.time()
                    self.key("alt+Left")
                    self.assertTrue(self.service.wait_report("framed", host=SERVICE, since=since)["persisted"],
                                    "the page came back from the cache")
                # The screen: refused to the frame without a question.
                before = len(asked())
                since = time.time()
                self.click(self.window, {"x": 150, "y": 100})
                refused = self.service.wait_report("screen", host=SERVICE, since=since)
                self.assertEqual((refused["ok"], refused.get("name")), (False, "NotAllowedError"))
                self.assertEqual(len(asked()), before)
                # The microphone: asked, even once the service was given it.
                since = time.time()
                self.click(self.window, {"x": 150, "y": 350})
                wait_until(lambda: len(asked()) > before, what="the frame's question")
                self.assertEqual(asked()[-1], "permission service.localhost veut utiliser votre micro")
                self.assertEqual(self.answer("alt+r", "microphone", since=since)["ok"], False)

    def red_in_field(self):
        """The red pixels of spelling marks in the field of SPELLING_PAGE."""
        shot = self.desktop.screenshot(os.path.join(self.desktop.dir, "spelling.png"))
        x, y = self.desktop.page_to_screen(self.service, self.window, {"x": 20, "y": 20})
        return float(subprocess.run(
            ["/usr/bin/convert", shot, "-crop", f"600x90+{x}+{y}", "-fx", "(r>0.6 && g<0.4 && b<0.4) ? 1 : 0",
             "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True, check=True).stdout)

    def test_a_misspelt_word_is_marked(self):
        self.service.route(SERVICE, "/", lambda request: Response(200, SPELLING_PAGE))
        self.launch_with_log(LANG="fr_FR.UTF-8")
        self.service.wait_report("ready", host=SERVICE)
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "type", "--delay", "30", "la maisonn bleue "])
        wait_until(lambda: self.red_in_field() > 10, interval=0.5, what="red marks under the misspelt word")

    def test_the_spelling_languages_are_the_installed_dictionaries_and_the_choice_is_kept(self):
        self.service.route(SERVICE, "/", lambda request: Response(200, SPELLING_PAGE))
        # Chosen in an earlier run: English alone.
        state = os.path.join(self.desktop.xdg["XDG_STATE_HOME"], "com.norvane.tessivo")
        os.makedirs(state, mode=0o700)
        with open(os.path.join(state, "spelling-languages"), "w") as f:
            f.write("en_US\n")
        self.launch_with_log(LANG="fr_FR.UTF-8")
        self.service.wait_report("ready", host=SERVICE)
        # The Edit menu lists the dictionaries installed, by their French names,
        # English checked.
        menu = wait_until(lambda: [line for line in self.ui() if "Langues de l'orthographe" in line],
                          what="the spelling languages in the menu")[-1]
        self.assertIn("Langues de l'orthographe > Anglais (États-Unis) > Français", menu)
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "type", "--delay", "30", "maison bleue "])
        # French words, checked in English: marked.
        wait_until(lambda: self.red_in_field() > 10, interval=0.5, what="red marks under the French words")

    def test_a_menu_open_when_the_menus_change_stays_open_until_it_closes(self):
        """The spelling languages come a few seconds after the start and
        change the Edit menu: a menu the user opened before stays open (made
        anew it would close under the pointer), and the change comes once it
        closed."""
        self.service.route(SERVICE, "/", lambda request: Response(200, SPELLING_PAGE))
        self.launch_with_log(LANG="fr_FR.UTF-8")
        listed = lambda: [line for line in self.ui() if "Langues de l'orthographe >" in line]  # noqa: E731
        mark = self.ui_mark()
        self.assertEqual(self.open_menu("Right", "Right"), "Édition")
        if listed():
            self.skipTest("the languages came before the menu opened (a slow start): nothing to prove")
        # The languages come about three seconds after the start: held, not
        # put in the open menu.
        self.wait_ui("menu change held while a menu is open", after=mark)
        self.assertEqual(listed(), [])
        self.assertIsNotNone(self.menu_keys("Down"))  # the open menu still takes the keys
        self.menu_keys("Escape", "Escape")
        wait_until(listed, what="the languages in the menu once it closed")

    def test_a_notification_behind_other_windows_asks_for_attention(self):
        self.desktop.start_notification_server()
        go = self.notify_when_told()
        self.launch_with_log()
        self.service.wait_report("ready", host=SERVICE)
        # Another window in front.
        autre = self.other_window()
        self.desktop.x(["xdotool", "windowactivate", "--sync", autre])
        self.assertFalse(self.urgent())
        go.append(True)
        self.service.wait_report("raised", host=SERVICE)
        wait_until(lambda: self.urgent(),
                   what="the urgency hint")
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        wait_until(lambda: not self.urgent(),
                   what="the urgency hint gone")


    def test_attention_after_a_click_in_the_page_and_after_a_previous_run(self):
        """The everyday cases: one works in the window, turns to another
        program, a message arrives; and the same after an earlier run of
        the program on another page. Each round is a run of its own."""
        self.desktop.start_notification_server()
        go = self.notify_when_told("<input style='width:600px;height:200px'>")
        self.service.route(SERVICE, "/ailleurs", lambda request: Response(200, "<!doctype html><p>ailleurs</p>"))
        autre = self.other_window()
        self.desktop.x(["xdotool", "windowmove", "--sync", autre, "1500", "900"])
        rounds = int(os.environ.get("TESSIVO_ATTENTION_ROUNDS", "3"))
        for sequence in ("click", "previous run"):
            for round_ in range(rounds):
                with self.subTest(sequence=sequence, round=round_):
                    go.clear()
                    if sequence == "previous run":
                        earlier = self.launch(args=("https://service.localhost/ailleurs",))
                        self.desktop.find_window()
                        wait_until(lambda: self.service.requests_to(SERVICE, "/ailleurs"), what="the earlier page")
                        self.desktop.x(["wmctrl", "-c", "Tessivo"])
                        self.assertEqual(earlier.wait(timeout=deadline()), 0)
                    since = time.time()
                    program = self.launch_with_log()
                    self.service.wait_report("ready", host=SERVICE, since=since)
                    if sequence == "click":
                        # Into the page's field, as someone about to type.
                        geometry = dict(line.split("=") for line in self.desktop.x(
                            ["xdotool", "getwindowgeometry", "--shell", self.window]).stdout.split())
                        self.desktop.move_pointer(int(geometry["X"]) + 100, int(geometry["Y"]) + 100, "click", "1")
                    self.desktop.x(["xdotool", "windowactivate", "--sync", autre])
                    go.append(True)
                    self.service.wait_report("raised", host=SERVICE, since=since)
                    wait_until(self.urgent, what="the urgency hint")
                    self.assertIn("_NET_WM_STATE_DEMANDS_ATTENTION",
                                  self.desktop.window_property(self.window, "_NET_WM_STATE"))
                    # Turning back to it takes the mark away.
                    self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
                    wait_until(lambda: not self.urgent(), what="the urgency hint gone")
                    self.desktop.x(["wmctrl", "-c", "Tessivo"])
                    self.assertEqual(program.wait(timeout=deadline()), 0)

    def test_attention_when_the_user_turns_to_another_programs_window(self):
        """As a user does it: the pointer over the window (a click into the
        page, or not), then another program's window (xmessage, another
        client of the X server) activated, then a message comes. Three
        starts in one X session, with the test hooks' log and without it
        (they change the program's timing). The rounds:
        TESSIVO_ATTENTION_ROUNDS (1 by default; 20 to try it hard)."""
        self.desktop.start_notification_server()
        go = self.notify_when_told("<input style='width:600px;height:200px'>")
        rounds = int(os.environ.get("TESSIVO_ATTENTION_ROUNDS", "1"))
        # A limit of its own: its rounds are the user's to choose.
        signal.alarm(int((60 + 30 * rounds) * SLOW))
        others = []
        for hooks in (True, False):
            for round_ in range(rounds):
                # Each round's other windows stay up through its three starts.
                for other in others:
                    other.kill()
                    other.wait()
                others = []
                for sequence in ("pointer", "click", "pointer again"):
                    with self.subTest(hooks=hooks, round=round_, sequence=sequence):
                        go.clear()
                        since = time.time()
                        if hooks:
                            program = self.launch_with_log()
                        else:
                            program = self.launch()
                            self.window = self.desktop.find_window()
                        self.service.wait_report("ready", host=SERVICE, since=since)
                        geometry = dict(line.split("=") for line in self.desktop.x(
                            ["xdotool", "getwindowgeometry", "--shell", self.window]).stdout.split())
                        self.desktop.move_pointer(int(geometry["X"]) + 200, int(geometry["Y"]) + 150,
                                                  *(("click", "1") if sequence == "click" else ()))
                        xmessage = subprocess.Popen(["xmessage", "-name", "accattn", "-geometry", "400x200+50+50",
                                                     "other window"], env=self.desktop.env(), stdout=subprocess.DEVNULL,
                                                    stderr=subprocess.DEVNULL, start_new_session=True)
                        self.desktop.processes.append(_Adopted(xmessage))
                        others.append(xmessage)
                        wait_until(lambda: len(self.desktop.x(
                            ["xdotool", "search", "--onlyvisible", "--classname", "accattn"],
                            check=False).stdout.split()) >= len(others), what="the other program's window")
                        other = self.desktop.x(["xdotool", "search", "--onlyvisible", "--classname",
                                                "accattn"]).stdout.split()[-1]
                        self.desktop.x(["xdotool", "windowactivate", "--sync", other])
                        go.append(True)
                        self.service.wait_report("raised", host=SERVICE, since=since)
                        wait_until(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" in
                                   self.desktop.window_property(self.window, "_NET_WM_STATE"),
                                   what="the window to ask for attention")
                        self.assertTrue(self.urgent())
                        self.assertEqual(self.desktop.x(["xdotool", "getactivewindow"]).stdout.strip(), other)
                        self.desktop.x(["wmctrl", "-c", "Tessivo"])
                        self.assertEqual(program.wait(timeout=deadline()), 0)


class ContextMenuTest(PageRequests):
    def test_open_link_in_new_window_goes_where_a_click_goes(self):
        handed_off = self.desktop.install_url_recorder()
        cases = [
            ("https://other.localhost/menu", ["https://other.localhost/menu"]),
            # Another scheme that names the service's host is not the service: nothing opens.
            ("file://service.localhost/etc/hostname", []),
        ]
        for index, (link, expected) in enumerate(cases):
            with self.subTest(link):
                before = len(handed_off())
                self.service.route(SERVICE, "/", lambda request, link=link: Response(
                    200, "<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>"
                         f"<a href='{link}' style='position:absolute;left:10px;top:10px;width:200px;"
                         "height:40px;display:block'>ailleurs</a><script>report('ready');"
                         "setInterval(function () { report('tick'); }, 300);</script>"))
                since = time.time()
                if index == 0:
                    self.launch_with_log()
                else:
                    self.key("F5")
                self.service.wait_report("ready", host=SERVICE, since=since)
                x, y = self.desktop.page_to_screen(self.service, self.window, {"x": 100, "y": 30})
                menus = len([l for l in self.ui() if l.startswith("context menu:")])
                self.desktop.move_pointer(x, y, "click", "3")
                line = wait_until(lambda: [l for l in self.ui() if l.startswith("context menu:")][menus:],
                                  what="the context menu")[0]
                items = line.split(":", 1)[1].split()
                self.assertIn("open-link", items)  # ours, in place of the engine's
                self.assertIn("download", items)
                self.assertNotIn("open-link-in-new-window", items)
                self.assertNotIn("download-link-to-disk", items)
                self.assertNotIn("inspect-element", items)
                # Its second item, chosen with the keyboard.
                self.assertEqual(items.index("open-link"), 1)
                self.desktop.x(["xdotool", "key", "Down", "Down", "Return"])
                if expected:
                    wait_until(lambda: len(handed_off()) > before, what="the link handed over")
                # A quiet period, not a wait: a hand-off, which must not come,
                # would show in it.
                time.sleep(1)
                self.assertEqual(handed_off()[before:], expected)
                # The page is still the one that was shown.
                tick = time.time()
                self.assertEqual(self.service.wait_report("tick", host=SERVICE, since=tick)["href"],
                                 "https://service.localhost/")
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])


if __name__ == "__main__":
    main()
