// The Badging API, which the engine does not provide here: the service's
// pages set the unread count that the desktop's dock shows on the
// program's launcher. The native side accepts the calls of the service's
// own pages only.
(function () {
  "use strict";
  var internals = window.__TESSIVO_INTERNALS__;
  if (!internals || typeof Navigator === "undefined" || "setAppBadge" in Navigator.prototype) return;
  var invoke = internals.invoke;
  var MAX = 9007199254740991;  // 2^53 - 1

  // The argument as an [EnforceRange] unsigned long long.
  function count(value) {
    var n = +value;  // a Symbol or a BigInt throws a TypeError here, as it should
    if (n !== n || n === Infinity || n === -Infinity) throw new TypeError("The badge is not a finite number.");
    n = n < 0 ? Math.ceil(n) : Math.floor(n);
    if (n < 0 || n > MAX) throw new TypeError("The badge is out of range.");
    return n + 0;  // -0 is 0
  }

  function method(name, body) {
    var f = {
      [name]: function () {
        try {
          return body.apply(undefined, arguments).then(function () { return undefined; });
        } catch (error) {
          return Promise.reject(error);
        }
      },
    }[name];
    Object.defineProperty(Navigator.prototype, name, { value: f, writable: true, configurable: true, enumerable: true });
  }

  method("setAppBadge", function (contents) {
    // No argument (or undefined) sets a mark without a number; 0 clears.
    if (contents === undefined) return invoke("plugin:badge|set_app_badge", { flag: true });
    var n = count(contents);
    if (n === 0) return invoke("plugin:badge|clear_app_badge", {});
    return invoke("plugin:badge|set_app_badge", { count: n });
  });
  method("clearAppBadge", function () { return invoke("plugin:badge|clear_app_badge", {}); });
})();
