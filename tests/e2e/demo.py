"""make demo: the program built for the local fake service, on your display.

Runs as root in a network namespace of its own (or in a user namespace when
not root), so that the fake service can answer on port 443 of its loopback
without touching the machine's network.
"""

import http.cookies
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from fake_service import FakeService, Response  # noqa: E402


def enter_namespace():
    if os.environ.get("TESSIVO_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    flags = ["-n"] if os.geteuid() == 0 else ["-r", "-n"]
    env = dict(os.environ, TESSIVO_E2E_NETNS="1")
    os.execvpe("unshare", ["unshare", *flags, "--", sys.executable] + sys.argv, env)


def visits(request):
    cookie = http.cookies.SimpleCookie(request["headers"].get("cookie", ""))
    count = int(cookie["visits"].value) + 1 if "visits" in cookie else 1
    text = "première visite" if count == 1 else f"visite n° {count}"
    return Response(200, text, "text/plain; charset=utf-8",
                    headers=[("Set-Cookie", f"visits={count}; Max-Age=31536000; Path=/; Secure; SameSite=Lax")])


def outage(service):
    """Stops the service for a while: the window shows the offline page, then
    comes back by itself."""
    def handler(request):
        def later():
            # The demonstration's own pace (not a wait): the answer to the
            # button gets out before the outage, which lasts 15 seconds.
            time.sleep(0.5)
            service.stop()
            time.sleep(15)
            service.start()
        threading.Thread(target=later, daemon=True).start()
        return Response(200, "ok", "text/plain")
    return handler


def main():
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("make demo shows a window: run it from a graphical session (DISPLAY is not set).")
    enter_namespace()
    service = FakeService(os.path.join(harness.TLS, "cert.pem"), os.path.join(harness.TLS, "key.pem"),
                          sites=os.path.join(HERE, "demo_sites")).start()
    service.route("service.localhost", "/visits", visits)
    service.route("service.localhost", "/outage", outage(service))
    # The demo keeps its data apart from an installed Tessivo's.
    data = tempfile.mkdtemp(prefix="tessivo-demo-")
    env = dict(os.environ, XDG_DATA_HOME=data + "/data", XDG_CACHE_HOME=data + "/cache",
               XDG_CONFIG_HOME=data + "/config", XDG_STATE_HOME=data + "/state")
    # Two accounts side by side: the default profile and "Travail", each with
    # its own session (the visits counter counts apart), window and dock entry.
    print("Tessivo (démonstration) : deux profils côte à côte, le profil par défaut et « Travail » ; "
          "fermez leurs fenêtres pour terminer.", flush=True)
    try:
        first = subprocess.Popen([harness.PROGRAM], env=env)
        second = subprocess.Popen([harness.PROGRAM, "--profile", "Travail"], env=env)
        status = first.wait()
        second.wait()
    finally:
        service.stop()
        shutil.rmtree(data, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
