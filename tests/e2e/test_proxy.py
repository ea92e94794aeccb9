"""The desktop's proxy: the engine follows the proxy the user set, in
GNOME's settings or in the usual environment variables; the page reaches
the service through it."""

import os
import socket
import subprocess
import threading

from harness import SERVICE, EndToEnd, Response, main

PAGE = """<!doctype html><script src="/__test/report.js"></script><script>report("page", {})</script>"""


class ConnectProxy:
    """An HTTP proxy that takes CONNECT alone (what https goes through),
    recording each target."""

    def __init__(self):
        self.targets = []
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(4096)
            if not chunk:
                client.close()
                return
            head += chunk
        method, target = head.split(b"\r\n")[0].split()[:2]
        if method != b"CONNECT":
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            client.close()
            return
        self.targets.append(target.decode())
        host, port = target.decode().rsplit(":", 1)
        # The test hosts are names under .localhost, which the program's own
        # resolver (GLib's) takes for the loopback; so does this proxy.
        if host == "localhost" or host.endswith(".localhost"):
            host = "127.0.0.1"
        upstream = socket.create_connection((host, int(port)))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

        def pipe(a, b):
            try:
                while data := a.recv(65536):
                    b.sendall(data)
            except OSError:
                pass
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        other = threading.Thread(target=pipe, args=(client, upstream), daemon=True)
        other.start()
        pipe(upstream, client)
        other.join(timeout=5)
        client.close()
        upstream.close()

    def close(self):
        self.server.close()


class ProxyTest(EndToEnd):
    def setUp(self):
        super().setUp()
        self.proxy = ConnectProxy()
        self.addCleanup(self.proxy.close)
        self.service.route(SERVICE, "/", lambda request: Response(200, PAGE))

    def test_the_proxy_of_the_environment_is_used(self):
        address = "http://127.0.0.1:%d" % self.proxy.port
        self.launch(env=self.desktop.env(https_proxy=address, http_proxy=address, no_proxy=""))
        self.service.wait_report("page", host=SERVICE)
        self.assertIn("%s:443" % SERVICE, self.proxy.targets)

    def test_the_proxy_of_gnomes_settings_is_used(self):
        settings = os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
                    "[system/proxy/https]\nhost='127.0.0.1'\nport=%d\n" % self.proxy.port)
        self.launch(env=self.desktop.env(XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="keyfile"))
        self.service.wait_report("page", host=SERVICE)
        self.assertIn("%s:443" % SERVICE, self.proxy.targets)

    def test_without_a_proxy_the_service_is_reached_directly(self):
        self.launch()
        self.service.wait_report("page", host=SERVICE)
        self.assertEqual(self.proxy.targets, [])


if __name__ == "__main__":
    main()
