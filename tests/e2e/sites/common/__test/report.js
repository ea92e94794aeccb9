// Test pages tell the fake service what they see.
window.report = function (kind, data) {
  const body = JSON.stringify(Object.assign({ kind: kind, href: location.href }, data || {}));
  return fetch("/__report", { method: "POST", body: body, keepalive: true }).catch(function () {});
};
window.reportSize = function (kind) {
  return report(kind, { innerWidth: innerWidth, innerHeight: innerHeight, devicePixelRatio: devicePixelRatio });
};
// Where the page sits on the screen, for tests that click: the first move of
// the mouse over it tells.
addEventListener("mousemove", function first(event) {
  removeEventListener("mousemove", first);
  report("pointer", { dx: event.screenX - event.clientX, dy: event.screenY - event.clientY });
});
