"""A local HTTPS stand-in for the Tessivo service.

One server answers for every test host (service.localhost, secondary.localhost,
sub.service.localhost, other.localhost), routed on the Host header, over
127.0.0.1 and ::1. It serves the files of sites/<host>/, runs routes that a
test registers, records every request, and collects what test pages report
with POST /__report (a JSON body).
"""

import http.server
import json
import os
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse

from processes import deadline

HERE = os.path.dirname(os.path.abspath(__file__))
SITES = os.path.join(HERE, "sites")
COMMON = os.path.join(SITES, "common")

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".ttf": "font/ttf",
    ".json": "application/json",
}


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None, chunks=None):
        """`chunks`: an iterable of byte strings sent one after the other
        instead of `body` (a slow download), the connection closed after the
        last unless a Content-Length header says how long it is."""
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = [("Content-Type", content_type)] + list(headers or [])
        self.chunks = chunks


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TessivoFake/1"
    # As web servers do: a response's headers and body go out as written.
    # With Nagle's algorithm the body waits for the client's delayed
    # acknowledgement of the headers, 40 ms on Linux, now and then.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def _serve(self):
        service = self.server.service
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = {
            "time": time.time(),
            "scheme": "https" if isinstance(self.connection, ssl.SSLSocket) else "http",
            "method": self.command,
            "host": host,
            "path": url.path,
            "query": url.query,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body,
        }
        service.record_request(request)

        if self.command == "POST" and url.path == "/__report":
            try:
                data = json.loads(body or b"null")
            except ValueError:
                data = {"unparsed": body.decode("utf-8", "replace")}
            service.record_report(host, data, request["scheme"])
            response = Response(204)
        else:
            route = service.route_for(host, url.path)
            response = route(request) if route else self._static(host, url.path)
        self._send(response)

    def _static(self, host, path):
        relative = path.lstrip("/") or "index.html"
        if relative.endswith("/"):
            relative += "index.html"
        for root in (os.path.join(self.server.service.sites, host), COMMON):
            candidate = os.path.realpath(os.path.join(root, relative))
            if candidate.startswith(os.path.realpath(root) + os.sep) and os.path.isfile(candidate):
                with open(candidate, "rb") as f:
                    data = f.read()
                kind = TYPES.get(os.path.splitext(candidate)[1], "application/octet-stream")
                return Response(200, data, kind)
        return Response(404, "<!doctype html><title>404</title><p>Not found: " + path, headers=[])

    def _send(self, response):
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        # A route may promise a length it does not send (a cut-off download).
        announced = any(name.lower() == "content-length" for name, _ in response.headers)
        if response.chunks is not None:
            if not announced:
                self.send_header("Connection", "close")
                self.close_connection = True
        elif not announced and response.status != 304:  # a 304's headers are the stored response's
            self.send_header("Content-Length", str(len(response.body)))
        # Nothing is kept unless a route says so (a page the back/forward
        # cache may keep).
        if not any(name.lower() == "cache-control" for name, _ in response.headers):
            self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        if response.chunks is None:
            self.wfile.write(response.body)
            return
        try:
            for chunk in response.chunks:
                self.wfile.write(chunk)
                self.wfile.flush()
        except OSError:
            pass  # the client went away mid-transfer

    do_GET = do_POST = do_HEAD = _serve


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, service, context):
        self.address_family = family
        self.service = service
        super().__init__(address, Handler, bind_and_activate=False)
        if family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self.server_bind()
        self.server_activate()
        if context:
            # The handshake happens in the request's own thread, so that a
            # slow client never holds up the others.
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # clients that vanish mid-request are normal here


class FakeService:
    def __init__(self, cert, key, port=443, addresses=("127.0.0.1", "::1"), sites=SITES, http_port=80,
                 more_tls_ports=(8443,)):
        """Serves https on `port` (and `more_tls_ports`: other origins of the
        same hosts) and the same sites over plain http on `http_port` (None
        for no plain http)."""
        self.cert, self.key, self.port, self.addresses, self.sites = cert, key, port, addresses, sites
        self.http_port, self.more_tls_ports = http_port, more_tls_ports
        self._lock = threading.Condition()
        self._routes = {}
        self.requests = []
        self.reports = []
        self._servers = []

    # --- set-up -----------------------------------------------------------
    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        listeners = [(port, context) for port in (self.port, *self.more_tls_ports)]
        listeners += [(self.http_port, None)] if self.http_port else []
        for address in self.addresses:
            family = socket.AF_INET6 if ":" in address else socket.AF_INET
            for port, tls in listeners:
                server = _Server((address, port), family, self, tls)
                # Looks for the end every 50 ms, not the default 500: a test
                # ends by waiting on each of its servers in turn.
                thread = threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True)
                thread.start()
                self._servers.append(server)
        return self

    def pause(self, port):
        """Stops answering on `port`, and returns its listening sockets (one
        per address, still bound and listening) for another to accept on
        until resume(port): a relay that stands for a network."""
        sockets = []
        for server in self._servers:
            if server.server_address[1] == port:
                server.shutdown()
                raw = server.socket.fileno()
                sockets.append(socket.socket(server.address_family, socket.SOCK_STREAM, fileno=os.dup(raw)))
        return sockets

    def resume(self, port):
        for server in self._servers:
            if server.server_address[1] == port:
                threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []

    def route(self, host, path, handler):
        """handler(request) -> Response; a path ending in '*' matches a prefix."""
        with self._lock:
            self._routes[(host, path)] = handler

    def unroute(self, host, path):
        with self._lock:
            self._routes.pop((host, path), None)

    def route_for(self, host, path):
        with self._lock:
            if (host, path) in self._routes:
                return self._routes[(host, path)]
            for (h, p), handler in self._routes.items():
                if h == host and p.endswith("*") and path.startswith(p[:-1]):
                    return handler
        return None

    # --- records ----------------------------------------------------------
    def record_request(self, request):
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()

    def record_report(self, host, data, scheme="https"):
        with self._lock:
            self.reports.append({"host": host, "scheme": scheme, "time": time.time(), "data": data})
            self._lock.notify_all()

    def wait_for(self, predicate, timeout=None, what="a report"):
        """Waits until predicate(reports) or predicate over requests returns a
        true value, and returns that value."""
        limit = time.monotonic() + deadline(timeout)
        with self._lock:
            while True:
                value = predicate(self)
                if value:
                    return value
                left = limit - time.monotonic()
                if left <= 0:
                    raise TimeoutError("timed out waiting for " + what)
                self._lock.wait(left)

    def wait_report(self, kind, host=None, timeout=None, since=0.0, where=None):
        def find(service):
            for report in service.reports:
                data = report["data"]
                if (isinstance(data, dict) and data.get("kind") == kind and report["time"] >= since
                        and (host is None or report["host"] == host) and (where is None or where(data))):
                    return data
            return None

        return self.wait_for(find, timeout, "report " + repr(kind))

    def requests_to(self, host, path):
        with self._lock:
            return [r for r in self.requests if r["host"] == host and r["path"] == path]


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=443)
    options = parser.parse_args()
    FakeService(options.cert, options.key, options.port).start()
    print("fake service on port", options.port, flush=True)
    threading.Event().wait()
