"""The install tree and the Debian package: what the desktop needs to find
the application, and what Debian's own checkers say of them."""

import glob
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What is installed and packaged is the release build: the test build trusts
# a test certificate and refuses to be installed.
BUILD = os.path.join(ROOT, "build", "release")
TEST_BUILD = os.environ.get("TESSIVO_BUILD_DIR", os.path.join(ROOT, "build", "test"))
TLS = os.path.join(ROOT, "build", "tls", "cert.pem")

EXPECTED_FILES = [
    "bin/tessivo",
    "libexec/tessivo/libtessivo-app.so",
    "share/applications/com.norvane.tessivo.desktop",
    "share/metainfo/com.norvane.tessivo.metainfo.xml",
    "share/icons/hicolor/32x32/apps/com.norvane.tessivo.png",
    "share/icons/hicolor/128x128/apps/com.norvane.tessivo.png",
    "share/icons/hicolor/256x256/apps/com.norvane.tessivo.png",
    "share/icons/hicolor/scalable/apps/com.norvane.tessivo.svg",
    "share/doc/tessivo/copyright",
    "share/doc/tessivo/changelog.gz",
    "share/man/man1/tessivo.1.gz",
    "share/locale/en/LC_MESSAGES/tessivo.mo",
    "share/locale/fr/LC_MESSAGES/tessivo.mo",
]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def setUpModule():
    for step in (["cmake", "--preset", "release"], ["cmake", "--build", "--preset", "release"]):
        result = run(step, cwd=ROOT)
        assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


class TestBuildsStayOut(unittest.TestCase):
    def test_a_test_build_cannot_be_installed_or_packaged(self):
        prefix = tempfile.mkdtemp(prefix="tessivo-install-")
        try:
            result = run(["cmake", "--install", TEST_BUILD, "--prefix", prefix])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("cannot be installed", result.stdout + result.stderr)
            self.assertEqual([p for p in glob.glob(prefix + "/**", recursive=True) if os.path.isfile(p)], [])
            self.assertFalse(os.path.exists(os.path.join(TEST_BUILD, "CPackConfig.cmake")))
        finally:
            shutil.rmtree(prefix, ignore_errors=True)

    def test_an_installable_build_refuses_the_test_certificate(self):
        out = tempfile.mkdtemp(prefix="tessivo-configure-")
        try:
            result = run(["cmake", "-S", ROOT, "-B", out, "-G", "Ninja", "-DTESSIVO_TEST_TLS_CERT=" + TLS])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("TESSIVO_TEST_TLS_CERT is for test builds only", result.stdout + result.stderr)
        finally:
            shutil.rmtree(out, ignore_errors=True)


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="tessivo-install-")
        result = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_the_install_tree_holds_everything(self):
        found = sorted(os.path.relpath(p, self.prefix) for p in glob.glob(self.prefix + "/**", recursive=True)
                       if os.path.isfile(p))
        # The desktop database, refreshed so that tessivo: links open here;
        # a package leaves that to the package manager.
        self.assertEqual(found, sorted(EXPECTED_FILES + ["share/applications/mimeinfo.cache"]))
        with open(self.prefix + "/share/applications/mimeinfo.cache") as f:
            self.assertIn("x-scheme-handler/tessivo=com.norvane.tessivo.desktop;", f.read())

    def test_the_desktop_entry_and_metainfo_pass_their_validators(self):
        desktop = run(["desktop-file-validate", self.prefix + "/share/applications/com.norvane.tessivo.desktop"])
        # Hints pass (two main categories, Network and Office, are what we want).
        self.assertEqual(desktop.returncode, 0, desktop.stdout)
        self.assertNotIn("error:", desktop.stdout)
        metainfo = run(["appstreamcli", "validate", "--no-net", "--pedantic",
                        self.prefix + "/share/metainfo/com.norvane.tessivo.metainfo.xml"])
        self.assertEqual(metainfo.returncode, 0, metainfo.stdout)

    def test_gio_finds_the_installed_application(self):
        env = dict(os.environ, XDG_DATA_DIRS=self.prefix + "/share", XDG_DATA_HOME=self.prefix + "/none",
                   PATH=self.prefix + "/bin:/usr/bin:/bin")
        probe = run(["/usr/bin/python3", "-c",
                     "from gi.repository import Gio; i = Gio.DesktopAppInfo.new('com.norvane.tessivo.desktop');"
                     "print(i.get_name(), i.get_startup_wm_class(), i.get_icon().to_string())"], env=env)
        self.assertEqual(probe.stdout.split(), ["Tessivo", "com.norvane.tessivo", "com.norvane.tessivo"],
                         probe.stderr)

    def test_the_macos_bundle_description_parses(self):
        with open(os.path.join(BUILD, "packaging", "Info.plist"), "rb") as f:
            plist = plistlib.load(f)
        self.assertEqual(plist["CFBundleIdentifier"], "com.norvane.tessivo")
        self.assertEqual(plist["CFBundleName"], "Tessivo")
        self.assertEqual(plist["CFBundleShortVersionString"], "0.6.0")
        self.assertEqual(plist["LSMinimumSystemVersion"], "10.13")
        self.assertEqual(plist["CFBundleIconFile"], "icon.icns")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="tessivo-package-")
        result = run(["cpack", "-G", "DEB", "-B", cls.out], cwd=BUILD)
        assert result.returncode == 0, result.stdout + result.stderr
        cls.deb = os.path.join(cls.out, "tessivo_0.6.0_amd64.deb")
        assert os.path.exists(cls.deb), os.listdir(cls.out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_control_fields_and_computed_dependencies(self):
        info = run(["dpkg-deb", "--info", self.deb]).stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line and line.startswith(" ")
                      and not line.startswith("  "))
        self.assertEqual(fields["Package"], "tessivo")
        self.assertEqual(fields["Version"], "0.6.0")
        self.assertEqual(fields["Architecture"], "amd64")
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libicu72", "libbrotli1", "libcanberra0",
                        "libenchant-2-2"):
            self.assertIn(library, fields["Depends"])
        # Loaded at run time where there is a tray, and what sharing the
        # screen goes through: recommended, not required.
        self.assertEqual(fields["Recommends"].split(", "), [
            "libayatana-appindicator3-1", "xdg-desktop-portal",
            "xdg-desktop-portal-gtk | xdg-desktop-portal-backend", "pipewire", "gstreamer1.0-pipewire"])
        self.assertNotIn("appindicator", fields["Depends"])
        # No maintainer scripts.
        self.assertEqual(run(["dpkg-deb", "--ctrl-tarfile", self.deb]).returncode, 0)
        control = run(["sh", "-c", f"dpkg-deb --ctrl-tarfile '{self.deb}' | tar -t"]).stdout.split()
        self.assertEqual(sorted(c for c in control if c != "./"), ["./control", "./md5sums"])  # no maintainer scripts

    def test_contents_are_the_install_tree(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout
        files = sorted(line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d"))
        self.assertEqual(files, sorted("/usr/" + path for path in EXPECTED_FILES))

    def test_the_shipped_program_trusts_no_extra_certificate(self):
        tree = tempfile.mkdtemp(prefix="tessivo-deb-")
        try:
            self.assertEqual(run(["dpkg-deb", "-x", self.deb, tree]).returncode, 0)
            for path in glob.glob(tree + "/**", recursive=True):
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        self.assertNotIn(b"BEGIN CERTIFICATE", f.read(), path)
        finally:
            shutil.rmtree(tree, ignore_errors=True)

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--no-tag-display-limit", self.deb])
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        warnings = [line for line in result.stdout.splitlines() if line.startswith("W:")]
        print("lintian warnings:", *warnings or ["none"], sep="\n  ", file=sys.stderr)
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
