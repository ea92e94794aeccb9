"""A window people live in all day: menus in the user's language, the keys
every browser has, find, print and zoom, and a window that comes back as
it was after a restart."""

import os
import signal
import time

from harness import SERVICE, EndToEnd, Response, deadline, main, wait_until

ID = "com.norvane.tessivo"
FRENCH = ["Tessivo", "Fichier", "Édition", "Affichage", "Fenêtre", "Profils", "Aide"]
ENGLISH = ["Tessivo", "File", "Edit", "View", "Window", "Profiles", "Help"]

PAGE = """<!doctype html><meta charset="utf-8"><script src="/__test/report.js"></script>
<body style="margin:0;background:#1f6f8b">
<p>Le chat dort. Un chat noir. Trois chats.</p>
<a id="next" href="%s" style="position:absolute;left:10px;top:60px;width:200px;height:40px;display:block">suivant</a>
<input id="field" style="position:absolute;left:10px;top:120px">
<script>
  addEventListener("keydown", function (e) {
    report("key", {key: e.key, ctrl: e.ctrlKey, target: document.activeElement && document.activeElement.id});
  });
  addEventListener("load", function () { reportSize("page"); });
</script>"""


class WindowLifeTest(EndToEnd):
    time_limit = 300

    def menu_titles(self):
        """The menu bar's titles, as the window first showed them."""
        lines = [line for line in self.ui() if line.startswith("menu ")]
        return [line[5:line.index(":")] for line in lines][:len(FRENCH)]

    def test_menus_speak_french_unless_the_users_language_has_a_catalogue(self):
        cases = [
            ({"LANG": "fr_FR.UTF-8"}, FRENCH),
            ({"LANG": "de_DE.UTF-8"}, FRENCH),  # no German catalogue
            ({"LANG": "C"}, FRENCH),
            ({"LANG": "en_US.UTF-8"}, ENGLISH),
            ({"LANG": "de_DE.UTF-8", "LANGUAGE": "en:fr"}, ENGLISH),
            ({"LC_ALL": "fr_CA.UTF-8", "LANG": "en_US.UTF-8"}, FRENCH),
        ]
        for env, titles in cases:
            with self.subTest(env):
                env = dict({"LANG": None, "LANGUAGE": None, "LC_ALL": None, "LC_MESSAGES": None}, **env)
                program = self.launch_with_log(**env)
                wait_until(lambda: len(self.menu_titles()) == len(FRENCH), what="the menu")
                self.assertEqual(self.menu_titles(), titles)
                if titles is FRENCH:
                    self.assertIn("menu Affichage: &Actualiser | Actualiser sans le cache | &Précédent |"
                                  " &Suivant | Zoom a&vant | Zoom a&rrière | &Taille normale | Plein écran |",
                                  self.ui())
                self.desktop.x(["wmctrl", "-c", "Tessivo"])
                self.assertEqual(program.wait(timeout=deadline()), 0)
                os.remove(self.ui_log)

    def test_reload_history_and_zoom_keys(self):
        pages = {"/": "/two", "/two": "/three", "/three": "/"}
        for path, following in pages.items():
            self.service.route(SERVICE, path, lambda request, f=following: Response(200, PAGE % f))
        self.launch_with_log()
        first = self.service.wait_report("page", host=SERVICE)
        width = first["innerWidth"]

        def loads(path):
            return len(self.service.requests_to(SERVICE, path))

        # Reloads, the last two past the cache.
        for n, keys in enumerate((["ctrl+r"], ["F5"], ["ctrl+shift+r"], ["shift+F5"]), start=2):
            since = time.time()
            self.key(*keys)
            wait_until(lambda: loads("/") == n, what=f"reload {n - 1} ({keys})")
            self.service.wait_report("page", host=SERVICE, since=since)
        bypass = self.service.requests_to(SERVICE, "/")[-1]["headers"]
        self.assertIn("no-cache", bypass.get("cache-control", "") + bypass.get("pragma", ""))

        # A history of three pages, then back and forward.
        for path in ("/two", "/three"):
            since = time.time()
            self.click(self.window, {"x": 100, "y": 80})
            self.assertEqual(self.service.wait_report("page", host=SERVICE, since=since)["href"],
                             "https://service.localhost" + path)
        for keys, path in ((["alt+Left"], "/two"), (["alt+Left"], "/"), (["alt+Right"], "/two")):
            since = time.time()
            self.key(*keys)
            self.assertEqual(self.service.wait_report("page", host=SERVICE, since=since)["href"],
                             "https://service.localhost" + path)
        # The mouse's back button.
        since = time.time()
        x, y = self.desktop.page_to_screen(self.service, self.window, {"x": 400, "y": 300})
        self.desktop.move_pointer(x, y, "click", "8")
        self.assertEqual(self.service.wait_report("page", host=SERVICE, since=since)["href"],
                         "https://service.localhost/")

        # Zoom: the page sees fewer CSS pixels, then as many again.
        self.key("ctrl+plus")
        self.wait_ui("zoom 1.100000")
        self.key("ctrl+equal")
        self.wait_ui("zoom 1.250000")
        since = time.time()
        self.key("F5")
        zoomed = self.service.wait_report("page", host=SERVICE, since=since)
        self.assertAlmostEqual(zoomed["innerWidth"], width / 1.25, delta=2)
        self.key("ctrl+minus")
        self.wait_ui("zoom 1.100000")
        self.key("ctrl+0")
        self.wait_ui("zoom 1.000000")

    def test_find_counts_and_moves_and_escape_gives_the_page_its_keys_back(self):
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE % "/"))
        self.launch_with_log()
        self.service.wait_report("page", host=SERVICE)
        self.key("ctrl+f")
        self.wait_ui("find opened")
        self.desktop.x(["xdotool", "type", "--delay", "50", "chat"])
        self.wait_ui("find 1 sur 3")
        self.key("Return")
        self.wait_ui("find 2 sur 3")
        self.key("ctrl+g")
        self.wait_ui("find 3 sur 3")
        self.key("shift+Return")
        self.key("ctrl+shift+g")
        wait_until(lambda: self.ui()[-1] == "find 1 sur 3", what="back to the first match")
        self.desktop.x(["xdotool", "type", "xyz"])
        self.wait_ui("find Introuvable")
        since = time.time()
        self.key("Escape")
        self.key("a")
        self.assertEqual(self.service.wait_report("key", host=SERVICE, since=since)["key"], "a")

    def test_the_pages_own_find_wins(self):
        page = PAGE % "/" + ("<script>addEventListener('keydown', function (e) {"
                             " if (e.ctrlKey && e.key == 'f') { e.preventDefault(); report('own-find'); } });</script>")
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        self.launch_with_log()
        self.service.wait_report("page", host=SERVICE)
        self.key("ctrl+f")
        self.service.wait_report("own-find", host=SERVICE)
        # A quiet period, not a wait: the window's own find bar, which must
        # not open, would in it.
        time.sleep(1)
        self.assertNotIn("find opened", self.ui())

    def test_print_makes_a_pdf(self):
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE % "/"))
        pdf = os.path.join(self.desktop.dir, "page.pdf")
        self.launch_with_log(TESSIVO_TEST_PRINT_TO=pdf)
        self.service.wait_report("page", host=SERVICE)
        self.key("ctrl+p")
        self.wait_ui("printed", timeout=30)
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")

    def state_file(self):
        return os.path.join(self.desktop.xdg["XDG_STATE_HOME"], ID, "window-main.state")

    def size(self):
        geometry = self.desktop.x(["xdotool", "getwindowgeometry", "--shell", self.window]).stdout.split()
        values = dict(line.split("=") for line in geometry)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def test_size_and_zoom_come_back_after_a_restart(self):
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE % "/"))
        program = self.launch_with_log()
        first = self.service.wait_report("page", host=SERVICE)
        self.desktop.x(["xdotool", "windowsize", "--sync", self.window, "1100", "760"])
        self.key("ctrl+plus")
        self.wait_ui("zoom 1.100000")
        wait_until(lambda: os.path.exists(self.state_file()), what="the state file")
        self.assertEqual(os.stat(self.state_file()).st_mode & 0o777, 0o600)
        self.desktop.x(["wmctrl", "-c", "Tessivo"])
        self.assertEqual(program.wait(timeout=deadline()), 0)

        since = time.time()
        self.launch_with_log()
        again = self.service.wait_report("page", host=SERVICE, since=since)
        self.assertEqual(self.size(), (1100, 760))
        self.assertAlmostEqual(again["innerWidth"], 1100 / 1.1, delta=2)
        self.assertLess(again["innerWidth"], first["innerWidth"])

    def test_what_a_page_stored_survives_every_way_the_program_ends(self):
        store = """<!doctype html><script src="/__test/report.js"></script><script>
          var mark = "%s";
          document.cookie = "kept=" + mark + "; max-age=86400; secure; samesite=lax";
          localStorage.setItem("kept", mark);
          var open = indexedDB.open("tessivo-test", 1);
          open.onupgradeneeded = function () { open.result.createObjectStore("kept"); };
          open.onsuccess = function () {
            var t = open.result.transaction("kept", "readwrite");
            t.objectStore("kept").put(mark, "mark");
            t.oncomplete = function () { report("stored", {mark: mark}); };
          };
        </script>"""
        read = """<!doctype html><script src="/__test/report.js"></script><script>
          var open = indexedDB.open("tessivo-test", 1);
          open.onupgradeneeded = function () { open.result.createObjectStore("kept"); };
          open.onsuccess = function () {
            var get = open.result.transaction("kept").objectStore("kept").get("mark");
            get.onsuccess = function () {
              report("read", {cookie: (document.cookie.match(/kept=([^;]*)/) || [])[1] || null,
                              local: localStorage.getItem("kept"), indexed: get.result || null});
            };
          };
        </script>"""
        data = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], ID)

        def on_disk(mark):
            """The files of the profile's data that hold `mark` (SQLite keeps
            local storage's values in UTF-16)."""
            forms = (mark.encode(), mark.encode("utf-16-le"))
            found = set()
            for folder, _, names in os.walk(data):
                for name in names:
                    path = os.path.join(folder, name)
                    try:
                        with open(path, "rb") as f:
                            content = f.read()
                    except OSError:
                        continue
                    if any(form in content for form in forms):
                        found.add(path)
            return found

        def once_on_disk(mark):
            # The engine writes local storage to disk shortly after a page's
            # change, on its own: a kill before that loses the last change
            # (Ctrl+Q does not: the engine is told to end). The cookie, local
            # storage and IndexedDB each in files of their own.
            stores = ("cookies", "localstorage", "indexeddb")
            wait_until(lambda: all(any(store in path.lower() for path in on_disk(mark)) for store in stores),
                       interval=0.2, what=f"{mark} on disk ({on_disk(mark)})")

        endings = [
            ("Ctrl+Q at once", lambda program, mark: self.key("ctrl+q")),
            # A session's logout ends every process of the program's group.
            ("SIGTERM to the group once written",
             lambda program, mark: (once_on_disk(mark), os.killpg(program.pid, signal.SIGTERM))),
            ("SIGKILL to the group once written",
             lambda program, mark: (once_on_disk(mark), os.killpg(program.pid, signal.SIGKILL))),
        ]
        for n, (name, end) in enumerate(endings):
            with self.subTest(name):
                mark = f"kept-mark-{n}-{os.getpid()}"
                self.service.route(SERVICE, "/", lambda request, mark=mark: Response(200, store % mark))
                since = time.time()
                program = self.launch_with_log()
                self.service.wait_report("stored", host=SERVICE, since=since)
                end(program, mark)
                program.wait(timeout=deadline())
                self.service.route(SERVICE, "/", lambda request: Response(200, read))
                since = time.time()
                again = self.launch_with_log()
                try:
                    self.assertEqual(self.service.wait_report("read", host=SERVICE, since=since),
                                     {"kind": "read", "href": "https://service.localhost/", "cookie": mark,
                                      "local": mark, "indexed": mark})
                finally:
                    self.key("ctrl+q")
                    again.wait(timeout=deadline())

    def test_a_damaged_state_file_starts_the_window_as_the_first_time(self):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "wb") as f:
            f.write(b"width=\xff\xfe\nzoom=9e99999\n")
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE % "/"))
        self.launch_with_log()
        page = self.service.wait_report("page", host=SERVICE)
        self.assertEqual((page["innerWidth"], page["innerHeight"]), (1280, 840))


if __name__ == "__main__":
    main()
