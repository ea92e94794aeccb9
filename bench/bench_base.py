"""The setting every measurement of the bench shares: a desktop, the fake
service with the bench page, the contenders' commands, fresh XDG folders for
each run, and a contender's processes, found and ended.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile

from bench_common import BUILD, SERVICE, TLS, spki_hash
import bench_site
from fake_service import TYPES
from harness import Desktop, FakeService, Response, has_render_node


class BenchBase:
    def __init__(self, options):
        self.options = options
        self.desktop = Desktop("bench")
        self.service = FakeService(os.path.join(TLS, "cert.pem"), os.path.join(TLS, "key.pem"),
                                   sites=self.site_root()).start()
        self.infra = {p.pid for p in self.desktop.processes}
        self.serve_site_with_cache_headers()
        self.rows = []

    def site_root(self):
        self.site_routes = {}
        root = tempfile.mkdtemp(prefix="tessivo-bench-site-")
        self.page_bytes = bench_site.write(os.path.join(root, SERVICE))
        self.page_path = os.path.join(root, SERVICE, "index.html")
        return root

    def serve_site_with_cache_headers(self):
        """The bench site as a service serves its application: the assets,
        named by their content in a real deployment, kept for a year and
        never asked for again; the page itself checked each time (an ETag,
        and a 304 while it has not changed)."""
        folder = os.path.dirname(self.page_path)
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            page = name == "index.html"
            kind = TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
            policy = getattr(self.options, "shell_cache_control", "no-cache") if page \
                else "public, max-age=31536000, immutable"
            tag = '"' + hashlib.sha256(data).hexdigest()[:16] + '"'

            def serve(request, data=data, kind=kind, policy=policy, tag=tag):
                headers = [("Cache-Control", policy), ("ETag", tag)]
                if request["headers"].get("if-none-match") == tag:
                    return Response(304, b"", kind, headers=headers)
                return Response(200, data, kind, headers=headers)
            self.site_routes["/" if page else "/" + name] = serve
            self.service.route(SERVICE, "/" if page else "/" + name, serve)

    def serve_bench_page(self, script):
        """The bench page at the service's root, with `script` in its head
        (None: the page as it is on disk)."""
        if script is None:
            self.service.route(SERVICE, "/", self.site_routes["/"])
            return
        with open(self.page_path) as f:
            page = f.read().replace("</head>", script + "</head>", 1).encode()
        self.service.route(SERVICE, "/", lambda request: Response(200, page))

    def close(self):
        self.service.stop()
        self.desktop.close()

    # --- contenders -------------------------------------------------------
    def contenders(self):
        cert = os.path.join(TLS, "cert.pem")
        url = f"https://{SERVICE}/"
        yield "ours", lambda d: [os.path.join(BUILD, "tessivo")]
        if getattr(self.options, "before", None):
            yield "ours before", lambda d: [os.path.join(self.options.before, "tessivo")]
        yield "floor", lambda d: [os.path.join(BUILD, "bench", "baseline", "baseline"), url, cert]
        # The floor with the engine settings the program chooses (CPU painting
        # where no GPU render node can be opened): what is left between the
        # two is the shell's own cost.
        same = ["--cpu-painting"] if not has_render_node() else []
        yield "floor-same", lambda d: [os.path.join(BUILD, "bench", "baseline", "baseline"), *same, url, cert]
        if shutil.which("chromium") and not self.options.no_chromium:
            spki = spki_hash(cert)
            yield "chromium", lambda d: ["chromium", "--app=" + url, "--user-data-dir=" + d, "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--no-sandbox", "--window-size=1280,840",
                                         "--ignore-certificate-errors-spki-list=" + spki]

    def fresh_env(self):
        folder = tempfile.mkdtemp(prefix="tessivo-bench-run-")
        env = self.desktop.env()
        for var in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(folder, var.lower())
            os.makedirs(path, mode=0o700)
            env[var] = path
        return folder, env

    def tree(self, pid):
        """The contender's processes: its descendants and the orphans we adopted."""
        pids = set(self.desktop.descendants(pid)) | {pid}
        for child in self.desktop.descendants(os.getpid()):
            if child not in self.infra and child not in pids:
                try:
                    with open(f"/proc/{child}/stat") as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                except OSError:
                    continue
                if parent == os.getpid() and child != pid:
                    pids |= {child} | set(self.desktop.descendants(child))
        return pids

    def stop_tree(self, pids):
        for pid in pids:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        for pid in pids:
            try:
                os.waitpid(pid, 0)
            except OSError:
                pass
        # Orphans we adopted and that ended on their own.
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break

    # --- the running program ---------------------------------------------
    def serve_isolated(self, page):
        """`page` at the service's root, cross-origin isolated, so that the
        page's clock is fine enough for round trips of a fraction of a
        millisecond."""
        isolated = [("Cross-Origin-Opener-Policy", "same-origin"), ("Cross-Origin-Embedder-Policy", "require-corp")]
        self.service.route(SERVICE, "/", lambda request: Response(200, page, headers=isolated))

    def with_program(self, page):
        folder, env = self.fresh_env()
        self.serve_isolated(page)
        process = subprocess.Popen([os.path.join(BUILD, "tessivo")], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        return folder, env, process
