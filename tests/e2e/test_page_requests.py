"""What the service's pages ask of a desktop client: files to download,
the microphone, the camera and the location, spelling, and the user's
attention when a notification comes while the window is behind others."""

import json
import os
import subprocess
import time

from harness import OTHER, ROOT, SERVICE, EndToEnd, Response, _Adopted, main, wait_until

FILE_MANAGER = os.path.join(ROOT, "tests", "support", "fake_file_manager.py")
CONTENT = b"%PDF-1.4 " + bytes(range(256)) * 40


class PageRequests(EndToEnd):
    """What the tests below share: the user's Download folder, the window's
    log of what it shows, keys, and a fake file manager."""

    time_limit = 240

    def setUp(self):
        super().setUp()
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

    def urgent(self):
        return "urgency hint bit is set" in self.desktop.window_property(self.window, "WM_HINTS")

    def listing(self):
        return sorted(os.listdir(self.downloads)) if os.path.isdir(self.downloads) else []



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
        wait_until(lambda: self.listing() == ["rapport (1).pdf", "rapport.pdf"], timeout=20,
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
        time.sleep(0.5)
        self.assertEqual(self.listing(), [])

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
        self.key("alt+r")  # Refuser
        self.assertEqual(self.service.wait_report("where", host=SERVICE)["code"], 1)  # PERMISSION_DENIED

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
        self.key("alt+a")  # Autoriser
        self.assertEqual(self.service.wait_report("microphone", host=SERVICE, since=since)["ok"], True)
        # Nothing of the other host's frame ever loaded, so it asked nothing.
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])
        self.assertEqual(len([line for line in self.ui() if line.startswith("permission ")]), 2)

    def test_a_misspelt_word_is_marked(self):
        page = ("<!doctype html><meta charset='utf-8'><script src='/__test/report.js'></script>"
                "<body style='margin:0;background:#fff'><textarea id='t' lang='fr' spellcheck='true' "
                "style='position:absolute;left:20px;top:20px;width:600px;height:80px;font:28px sans-serif;"
                "border:0;outline:0;background:#fff;color:#000'></textarea>"
                "<script>document.getElementById('t').focus(); report('ready');</script>")
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        program = self.launch_with_log(LANG="fr_FR.UTF-8")
        self.service.wait_report("ready", host=SERVICE)
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        self.desktop.x(["xdotool", "type", "--delay", "30", "la maisonn bleue "])
        time.sleep(2)
        shot = self.desktop.screenshot(os.path.join(self.desktop.dir, "spelling.png"))
        x, y = self.desktop.page_to_screen(self.service, self.window, {"x": 20, "y": 20})
        red = subprocess.run(
            ["/usr/bin/convert", shot, "-crop", f"600x90+{x}+{y}", "-fx", "(r>0.6 && g<0.4 && b<0.4) ? 1 : 0",
             "-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True, check=True).stdout
        self.assertGreater(float(red), 10, "red marks under the misspelt word")

    def test_a_notification_behind_other_windows_asks_for_attention(self):
        self.desktop.start_notification_server()
        go = []
        self.service.route(SERVICE, "/go", lambda request: Response(200 if go else 204, b""))
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><script>"
                 "var t = setInterval(function () { fetch('/go').then(function (r) {"
                 "  if (r.status == 200) { clearInterval(t); new Notification('Bonjour'); report('raised'); } }); }, 200);"
                 "report('ready');</script>"))
        self.launch_with_log()
        self.service.wait_report("ready", host=SERVICE)
        # Another window in front.
        other = subprocess.Popen(["/usr/bin/python3", "-c",
                                  "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
                                  "w = Gtk.Window(title='Autre'); w.connect('destroy', Gtk.main_quit);"
                                  "w.show_all(); Gtk.main()"], env=self.desktop.env(), start_new_session=True)
        self.desktop.processes.append(_Adopted(other))
        autre = self.desktop.find_window(title="Autre")
        self.desktop.x(["xdotool", "windowactivate", "--sync", autre])
        self.assertFalse(self.urgent())
        go.append(True)
        self.service.wait_report("raised", host=SERVICE)
        wait_until(lambda: self.urgent(),
                   what="the urgency hint")
        self.desktop.x(["xdotool", "windowactivate", "--sync", self.window])
        wait_until(lambda: not self.urgent(),
                   what="the urgency hint gone")


class ContextMenuTest(PageRequests):
    def test_open_link_in_new_window_goes_where_a_ctrl_click_goes(self):
        handed_off = self.desktop.install_url_recorder()
        self.service.route(SERVICE, "/", lambda request: Response(
            200, "<!doctype html><script src='/__test/report.js'></script><body style='margin:0'>"
                 "<a href='https://other.localhost/menu' style='position:absolute;left:10px;top:10px;width:200px;"
                 "height:40px;display:block'>ailleurs</a><script>report('ready')</script>"))
        self.launch_with_log()
        self.service.wait_report("ready", host=SERVICE)
        x, y = self.desktop.page_to_screen(self.service, self.window, {"x": 100, "y": 30})
        self.desktop.x(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"])
        line = wait_until(lambda: next((l for l in self.ui() if l.startswith("context menu:")), None),
                          what="the context menu")
        items = line.split(":", 1)[1].split()
        self.assertIn("open-link", items)  # ours, in place of the engine's
        self.assertNotIn("open-link-in-new-window", items)
        self.assertNotIn("inspect-element", items)
        # Its second item, chosen with the keyboard.
        self.assertEqual(items.index("open-link"), 1)
        self.desktop.x(["xdotool", "key", "Down", "Down", "Return"])
        wait_until(handed_off, what="the link handed over")
        self.assertEqual(handed_off(), ["https://other.localhost/menu"])
        self.assertEqual([r for r in self.service.requests if r["host"] == OTHER], [])


if __name__ == "__main__":
    main()
