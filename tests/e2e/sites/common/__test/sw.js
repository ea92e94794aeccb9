// A service worker for the probe of the engine's worker notifications.
self.addEventListener("install", function () { self.skipWaiting(); });
self.addEventListener("activate", function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener("notificationclick", function (event) {
  fetch("/__report", { method: "POST", body: JSON.stringify({ kind: "sw-click" }) });
});
