// Test pages tell the fake service what they see.
window.report = function (kind, data) {
  const body = JSON.stringify(Object.assign({ kind: kind, href: location.href }, data || {}));
  return fetch("/__report", { method: "POST", body: body, keepalive: true }).catch(function () {});
};
window.reportSize = function (kind) {
  return report(kind, { innerWidth: innerWidth, innerHeight: innerHeight, devicePixelRatio: devicePixelRatio });
};
