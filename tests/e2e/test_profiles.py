"""Profiles: one account each, side by side, each in a process of its own
with its own data, window, desktop entry, dock count and notifications;
links from the desktop go to the one used last; names from outside are
refused before anything is made; a profile is removed from its own menu."""

import configparser
import hashlib
import os
import shutil
import subprocess
import time
import unicodedata

from harness import PROGRAM, SERVICE, EndToEnd, Response, deadline, main, wait_until
from stand_ins import FakeTray

# Reads what the profile holds (cookie, local storage, IndexedDB), keeps
# the mark it was served with where nothing is held yet, then reports both.
STORE = """<!doctype html><script src="/__test/report.js"></script><script>
  var mark = "%s";
  var open = indexedDB.open("tessivo-profile", 1);
  open.onupgradeneeded = function () { open.result.createObjectStore("kept"); };
  open.onsuccess = function () {
    var db = open.result;
    var get = db.transaction("kept").objectStore("kept").get("mark");
    get.onsuccess = function () {
      var found = {cookie: (document.cookie.match(/kept=([^;]*)/) || [])[1] || null,
                   local: localStorage.getItem("kept"), indexed: get.result || null};
      if (!found.cookie) document.cookie = "kept=" + mark + "; max-age=86400; secure; samesite=lax";
      if (!found.local) localStorage.setItem("kept", mark);
      var t = db.transaction("kept", "readwrite");
      if (!found.indexed) t.objectStore("kept").put(mark, "mark");
      t.oncomplete = function () { report("stored", {found: found}); };
    };
  };
</script>"""

# Writes to its storage and loads a frame of another origin every 20 ms,
# as long as it runs: what the engine may still write while a removal runs.
BUSY = """<!doctype html><script src="/__test/report.js"></script><body><script>
  var n = 0;
  setInterval(function () {
    localStorage.setItem("busy" + (n % 50), String(n));
    var frame = document.createElement("iframe");
    frame.src = "https://service.localhost:8443/frame?" + n++;
    document.body.appendChild(frame);
    if (document.body.children.length > 10) document.body.removeChild(document.body.children[1]);
    if (n == 20) report("busy", {});
  }, 20);
</script>"""

# Tells which profile's storage the page found: the one that loaded it.
WHO = """<!doctype html><script src="/__test/report.js"></script>
<script>report("who", {local: localStorage.getItem("kept")});</script>"""

EMPTY = {"cookie": None, "local": None, "indexed": None}


def profile_id(name):
    key = unicodedata.normalize("NFKC", unicodedata.normalize("NFC", name).casefold())
    return hashlib.sha256(key.encode()).hexdigest()[:16]


class ProfilesTest(EndToEnd):
    time_limit = 300

    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "com.norvane.tessivo")
        self.profiles = os.path.join(self.data, "profiles")
        self.applications = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "applications")

    def start(self, mark, *args, title="Tessivo", env=None):
        """Starts a profile on the store page with `mark`; its window and
        what the page found."""
        self.service.route(SERVICE, "/", lambda request: Response(200, STORE % mark))
        since = time.time()
        program = self.launch(args=args, env=env)
        window = self.desktop.find_window(title)
        found = self.service.wait_report("stored", host=SERVICE, since=since)["found"]
        return program, window, found

    def run_tessivo(self, *args):
        return subprocess.run([PROGRAM, *args], env=self.desktop.env(), capture_output=True, timeout=deadline(60))

    def quit(self, program, window):
        self.desktop.x(["xdotool", "windowactivate", "--sync", window])
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+q"])
        program.wait(timeout=deadline(30))

    def active(self, window):
        active = self.desktop.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout.split()[-1]
        return int(active, 16) == int(window)

    def test_two_profiles_keep_their_own_session_and_storage_across_restarts(self):
        default, default_window, found = self.start("default")
        self.assertEqual(found, EMPTY)
        work, work_window, found = self.start("work", "--profile", "Travail à Lyon", title="Tessivo — Travail à Lyon")
        self.assertEqual(found, EMPTY)  # nothing of the default's

        work_id = profile_id("Travail à Lyon")
        app_id = "com.norvane.tessivo.p" + work_id
        folder = os.path.join(self.profiles, work_id)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        with open(os.path.join(folder, "name"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "Travail à Lyon")
        # Its own class, and its own entry that docks find it by.
        self.assertIn(f'"{app_id}", "{app_id}"', self.desktop.window_property(work_window, "WM_CLASS"))
        self.assertIn('"com.norvane.tessivo", "com.norvane.tessivo"',
                      self.desktop.window_property(default_window, "WM_CLASS"))
        entry_path = os.path.join(self.applications, app_id + ".desktop")
        check = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(entry_path, encoding="utf-8")
        self.assertEqual(entry["Desktop Entry"]["Name"], "Tessivo (Travail à Lyon)")
        self.assertEqual(entry["Desktop Entry"]["StartupWMClass"], app_id)
        self.assertEqual(entry["Desktop Entry"]["Exec"],
                         '"%s" --profile "Travail à Lyon"' % os.path.realpath(PROGRAM))
        # The default's folders are today's, with nothing moved.
        self.assertTrue(os.path.exists(os.path.join(self.data, "cookies.sqlite")))

        self.quit(work, work_window)
        self.quit(default, default_window)
        for mark, args, title in (("again", (), "Tessivo"),
                                  ("again", ("--profile", "Travail à Lyon"), "Tessivo — Travail à Lyon")):
            program, window, found = self.start(mark, *args, title=title)
            own = "default" if not args else "work"
            self.assertEqual(found, {"cookie": own, "local": own, "indexed": own}, title)
            self.quit(program, window)

    def test_each_profile_has_one_instance_and_a_list(self):
        self.start("default")
        work, work_window, _ = self.start("work", "--profile", "Travail", title="Tessivo — Travail")
        self.desktop.x(["xdotool", "windowminimize", "--sync", work_window])
        # Its own name, as written or as the same name otherwise written:
        # handed over, the window brought forward, no second window.
        for name in ("Travail", "TRAVAIL"):
            self.desktop.x(["xdotool", "windowminimize", "--sync", work_window])
            result = self.run_tessivo("--profile", name)
            self.assertEqual(result.returncode, 0, result.stderr)
            wait_until(lambda: self.active(work_window), what="the profile's window in front")
        self.assertEqual(len(self.desktop.x(["xdotool", "search", "--onlyvisible", "--name", "^Tessivo"]).stdout.split()),
                         2)
        self.assertTrue(work.running())
        # Another name starts another profile.
        self.start("perso", "--profile", "Perso", title="Tessivo — Perso")
        result = self.run_tessivo("--list-profiles")
        self.assertEqual((result.returncode, result.stdout.decode()), (0, "Perso\nTravail\n"))

    def test_names_from_outside_are_refused_before_anything_is_made(self):
        for name in ("../x", "a/b", "a\nExec=/bin/sh", "\x1b]0;pwned\x07", "x" * 10000, "-rf", ".", ""):
            with self.subTest(name=name[:20]):
                result = self.run_tessivo("--profile", name)
                self.assertEqual(result.returncode, 2, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("tessivo : nom de profil refusé "), lines[0])
                self.assertNotIn("\x1b", lines[0])
                self.assertLess(len(lines[0]), 400)
        self.assertEqual(self.run_tessivo("--profile").returncode, 2)
        self.assertFalse(os.path.exists(self.profiles))
        self.assertFalse(os.path.exists(self.applications))

    def test_links_go_to_the_profile_used_last(self):
        default, default_window, _ = self.start("default")
        work, work_window, _ = self.start("work", "--profile", "Travail", title="Tessivo — Travail")
        self.service.route(SERVICE, "/who", lambda request: Response(200, WHO))
        note = os.path.join(self.desktop.xdg["XDG_STATE_HOME"], "com.norvane.tessivo", "last-profile")

        def noted():
            try:
                with open(note) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None

        for window, expected in ((default_window, "default"), (work_window, "work"), (default_window, "default")):
            self.desktop.x(["xdotool", "windowactivate", "--sync", window])
            # The window the user turned to is noted (the default's, as no note).
            wanted = None if expected == "default" else profile_id("Travail")
            wait_until(lambda: noted() == wanted, what=f"the note of the last profile: {wanted}")
            since = time.time()
            result = self.run_tessivo("https://service.localhost/who")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.service.wait_report("who", host=SERVICE, since=since)["local"], expected)
        # A planted note of the last profile is not followed anywhere.
        with open(os.path.join(self.desktop.xdg["XDG_STATE_HOME"], "com.norvane.tessivo", "last-profile"), "w") as f:
            f.write("../../../../tmp\n")
        since = time.time()
        self.run_tessivo("https://service.localhost/who")
        self.assertEqual(self.service.wait_report("who", host=SERVICE, since=since)["local"], "default")

    def test_notifications_and_the_dock_count_are_the_profiles_own(self):
        server = self.desktop.start_notification_server()
        tray = FakeTray(self.desktop)
        app_id = "com.norvane.tessivo.p" + profile_id("Travail")
        page = """<!doctype html><script src="/__test/report.js"></script><script>
          navigator.setAppBadge(%d).then(() => {
            new Notification("%s");
            report("badge", {});
          });
        </script>"""
        self.service.route(SERVICE, "/", lambda request: Response(200, page % (3, "Défaut")))
        self.launch()
        default_window = self.desktop.find_window()
        self.service.wait_report("badge", host=SERVICE)
        since = time.time()
        self.service.route(SERVICE, "/", lambda request: Response(200, page % (7, "Travail")))
        self.launch(args=("--profile", "Travail"))
        work_window = self.desktop.find_window("Tessivo — Travail")
        self.service.wait_report("badge", host=SERVICE, since=since)

        calls = {c["summary"]: c for c in server.wait_calls(2)}
        self.assertEqual(calls["Défaut"]["app_name"], "Tessivo")
        self.assertEqual(calls["Travail"]["app_name"], "Tessivo (Travail)")
        self.assertEqual(calls["Travail"]["hints"]["desktop-entry"], app_id)
        counts = lambda: {b["uri"]: b["count"] for b in tray.badges()}
        wait_until(lambda: counts().get("application://%s.desktop" % app_id) == 7, what="the profile's count")
        self.assertEqual(counts()["application://com.norvane.tessivo.desktop"], 3)
        items = lambda: {(i["Id"], i["Title"]) for i in tray.every_item()}
        wait_until(lambda: (app_id, "Tessivo (Travail)") in items(), what="the profile's tray item")
        self.assertIn(("com.norvane.tessivo", "Tessivo"), items())

        # A click on the profile's notification brings its window forward.
        self.desktop.x(["xdotool", "windowactivate", "--sync", default_window])
        self.desktop.x(["xdotool", "windowminimize", "--sync", work_window])
        server.control("InvokeAction", calls["Travail"]["id"], "default")
        wait_until(lambda: self.active(work_window), what="the profile's window in front")

    def test_a_profile_made_and_removed_from_its_menu(self):
        # What it starts shares its log of what the windows show.
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        default, default_window, _ = self.start("default", env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))
        # Profiles, the sixth menu; its first item asks for a name.
        self.window = default_window
        self.assertEqual(self.open_menu(*["Right"] * 5), "Profils")
        mark = self.ui_mark()
        self.menu_keys("Down", "Return")
        self.wait_ui("question asked Nouveau profil", after=mark)
        self.wait_ui("question has the keyboard", after=mark)
        self.desktop.x(["xdotool", "type", "--delay", "20", "a/b"])
        self.wait_ui("question refused « / » ne peut pas faire partie d'un nom : lettres, chiffres, espaces, "
                     "« - », « _ » et « . » seulement.")
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"])
        self.desktop.x(["xdotool", "type", "--delay", "20", "Perso"])
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "Return"])
        self.wait_ui("question answered")
        perso_window = self.desktop.find_window("Tessivo — Perso")
        perso_id = profile_id("Perso")
        self.assertTrue(os.path.isdir(os.path.join(self.profiles, perso_id)))
        # Its menu lists both, and it starts at login.
        autostart = os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "autostart",
                                 "com.norvane.tessivo.p%s.desktop" % perso_id)
        self.window = perso_window
        self.open_menu()
        self.menu_keys("Down", "Down", "Return")
        wait_until(lambda: os.path.exists(autostart), what="the profile's autostart entry")
        with open(autostart, encoding="utf-8") as f:
            self.assertIn('" --profile Perso --hidden\n', f.read())

        # Removal, from its own menu: the last item, confirmed.
        self.assertEqual(self.open_menu(*["Right"] * 5), "Profils")
        mark = self.ui_mark()
        self.menu_keys("Up", "Return")
        self.wait_ui("question asked Supprimer le profil « Perso » ?", after=mark)
        # To the dialog, once it has the keyboard (Cancel first, then Delete).
        self.wait_ui("question has the keyboard", after=mark)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])
        wait_until(lambda: not os.path.exists(os.path.join(self.profiles, perso_id)), what="the profile's data to go")
        wait_until(lambda: not self.desktop.x(["xdotool", "search", "--name", "^Tessivo — Perso$"], check=False)
                   .stdout.strip(), what="the profile's window to go")
        self.assertFalse(os.path.exists(os.path.join(self.applications, "com.norvane.tessivo.p%s.desktop" % perso_id)))
        self.assertFalse(os.path.exists(autostart))
        for base in ("XDG_CACHE_HOME", "XDG_STATE_HOME"):
            self.assertEqual(os.listdir(os.path.join(self.desktop.xdg[base], "com.norvane.tessivo", "profiles")), [])
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"")
        self.assertTrue(default.running())

    def remove_from_its_menu(self, window):
        """Deletes the profile whose window is `window`, from its own menu,
        confirmed in the dialog."""
        self.window = window
        self.assertEqual(self.open_menu(*["Right"] * 5), "Profils")
        mark = self.ui_mark()
        self.assertEqual(self.menu_keys("Up", "Return"), "Supprimer ce profil…")
        self.wait_ui("question has the keyboard", after=mark)
        self.desktop.x(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])

    def leftovers(self, perso_id, app_id):
        """What of the profile is still on disk: its folders, marks, desktop
        entries, channel."""
        runtime = self.desktop.xdg["XDG_RUNTIME_DIR"]
        socket = app_id.replace(".", "_") + "_si"
        found = [path for base in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")
                 for path in [os.path.join(self.desktop.xdg[base], "com.norvane.tessivo", "profiles", perso_id)]
                 if os.path.lexists(path)]
        found += [name for name in os.listdir(runtime) if name.startswith(socket)]
        found += [name for name in os.listdir(self.profiles) if name.startswith(".")]
        found += [path for path in (os.path.join(self.applications, app_id + ".desktop"),
                                    os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "autostart", app_id + ".desktop"))
                  if os.path.lexists(path)]
        return found

    def test_a_deleted_profile_leaves_nothing_even_while_its_page_was_busy(self):
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        self.service.route(SERVICE, "/", lambda request: Response(200, BUSY))
        self.service.route(SERVICE, "/frame", lambda request: Response(
            200, "<!doctype html><script>localStorage.setItem('f', Date.now())</script>"))
        perso_id = profile_id("Perso")
        app_id = "com.norvane.tessivo.p" + perso_id
        perso = self.launch(args=("--profile", "Perso"), env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))
        window = self.desktop.find_window("Tessivo — Perso")
        self.service.wait_report("busy", host=SERVICE)
        self.remove_from_its_menu(window)
        self.assertEqual(perso.wait(timeout=deadline()), 0)
        # The engine's processes ended before anything went: none of them
        # writes the profile's folders back afterwards.
        self.assertEqual(self.leftovers(perso_id, app_id), [])
        # A quiet period, not a wait: a folder written back would show in it.
        time.sleep(1)
        self.assertEqual(self.leftovers(perso_id, app_id), [])
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"")

    def test_a_launch_during_a_removal_waits_and_starts_the_profile_anew(self):
        self.ui_log = os.path.join(self.desktop.dir, "ui.log")
        perso_id = profile_id("Perso")
        app_id = "com.norvane.tessivo.p" + perso_id
        perso, window, found = self.start("old", "--profile", "Perso", title="Tessivo — Perso",
                                          env=self.desktop.env(TESSIVO_TEST_UI_LOG=self.ui_log))
        self.assertEqual(found, EMPTY)
        self.remove_from_its_menu(window)
        # It takes no more launches once the removal is confirmed: its
        # channel's socket goes at once. A launch now waits, then starts
        # the profile afresh, with nothing of the old one.
        socket = os.path.join(self.desktop.xdg["XDG_RUNTIME_DIR"], app_id.replace(".", "_") + "_si.sock")
        wait_until(lambda: not os.path.exists(socket), what="the removed profile to stop listening")
        again, _, found = self.start("new", "--profile", "Perso", title="Tessivo — Perso")
        self.assertEqual(perso.wait(timeout=deadline()), 0)
        self.assertEqual(found, EMPTY)
        self.assertTrue(again.running())
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"Perso\n")

    def test_a_folder_without_its_name_is_never_anothers_profile(self):
        # Alice's data, copied under Bob's id without its name file.
        alice, alice_window, _ = self.start("alice", "--profile", "Alice", title="Tessivo — Alice")
        self.quit(alice, alice_window)
        shutil.copytree(os.path.join(self.profiles, profile_id("Alice")), os.path.join(self.profiles, profile_id("Bob")),
                        ignore=shutil.ignore_patterns("name"))
        bob, bob_window, found = self.start("bob", "--profile", "Bob", title="Tessivo — Bob")
        self.assertEqual(found, EMPTY)
        self.quit(bob, bob_window)

    def test_every_name_of_a_profile_is_its_stored_one_however_it_is_typed(self):
        server = self.desktop.start_notification_server()
        app_id = "com.norvane.tessivo.p" + profile_id("Travail")
        entry = os.path.join(self.applications, app_id + ".desktop")
        # The user's applications folder as their desktop made it.
        os.makedirs(self.applications, mode=0o755)
        os.chmod(self.applications, 0o755)
        work, window, _ = self.start("work", "--profile", "Travail", title="Tessivo — Travail")
        self.quit(work, window)
        self.assertEqual(os.stat(self.applications).st_mode & 0o777, 0o755)
        written = os.stat(entry).st_mtime_ns
        page = '<!doctype html><script src="/__test/report.js"></script><script>new Notification("x"); report("raised")</script>'
        self.service.route(SERVICE, "/", lambda request: Response(200, page))
        for n, typed in enumerate(("TRAVAIL", "\uff34\uff32\uff21\uff36\uff21\uff29\uff2c")):  # fullwidth too
            with self.subTest(typed=typed):
                since = time.time()
                program = self.launch(args=("--profile", typed))
                window = self.desktop.find_window("Tessivo — Travail")
                self.service.wait_report("raised", host=SERVICE, since=since)
                self.assertEqual(server.wait_calls(n + 1)[n]["app_name"], "Tessivo (Travail)")
                self.quit(program, window)
                self.assertEqual(os.stat(entry).st_mtime_ns, written)
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"Travail\n")

    def test_names_that_show_as_nothing_or_as_another_are_refused(self):
        work, window, _ = self.start("work", "--profile", "Work", title="Tessivo — Work")
        self.quit(work, window)
        for name, why in (("\u3164", "U+3164 ne se voit pas"), ("\u115f", "U+115F ne se voit pas"),
                          ("W\u043erk", "il ressemble trop au profil \"Work\"")):
            with self.subTest(name=name):
                result = self.run_tessivo("--profile", name)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(why, result.stderr.decode())
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"Work\n")
        # A name planted on disk that turns the text's direction is nobody's.
        planted = os.path.join(self.profiles, "9" * 16)
        os.makedirs(planted)
        with open(os.path.join(planted, "name"), "w", encoding="utf-8") as f:
            f.write("Work\u202ekroW")
        self.assertEqual(self.run_tessivo("--list-profiles").stdout, b"Work\n")


if __name__ == "__main__":
    main()
