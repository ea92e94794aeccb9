// The page's standard notification interface, replaced: Notification,
// Notification.requestPermission() and Notification.permission go to the
// notification facility through the bridge.
(function () {
  "use strict";
  var invoke = window.__TESSIVO_INTERNALS__.invoke;
  var permissionSettable = false;
  var permissionValue = "default";

  function isPermissionGranted() {
    if (permissionValue !== "default") return Promise.resolve(permissionValue === "granted");
    return __TEMPLATE_windows__ ? Promise.resolve(null) : invoke("plugin:notification|is_permission_granted", {});
  }

  function setNotificationPermission(value) {
    permissionSettable = true;
    try {
      window.Notification.permission = value;
    } finally {
      permissionSettable = false;
    }
  }

  function requestPermission() {
    return invoke("plugin:notification|request_permission", {}).then(function (permission) {
      setNotificationPermission(permission === "prompt" || permission === "prompt-with-rationale" ? "default"
                                                                                                 : permission);
      return permission;
    });
  }

  function sendNotification(options) {
    if (typeof options === "object") Object.freeze(options);
    // Not awaited: a refusal is the page's unhandled rejection, never an exception here.
    invoke("plugin:notification|notify", { options: options });
  }

  window.Notification = function (title, options) {
    var opts = options || {};
    opts.title = title;
    sendNotification(opts);
  };
  window.Notification.requestPermission = requestPermission;
  Object.defineProperty(window.Notification, "permission", {
    enumerable: true,
    get: function () { return permissionValue; },
    set: function (value) {
      if (!permissionSettable) throw new Error("Readonly property");
      permissionValue = value;
    },
  });

  isPermissionGranted().then(function (response) {
    if (response === null) setNotificationPermission("default");
    else setNotificationPermission(response ? "granted" : "denied");
  });
})();
