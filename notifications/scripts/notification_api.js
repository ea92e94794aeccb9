// The "notification" member of the global API object.
(function () {
  "use strict";
  var api = window.__TESSIVO__;
  if (!api) return;
  var invoke = window.__TESSIVO_INTERNALS__.invoke;
  Object.defineProperty(api, "notification", {
    value: Object.freeze({
      isPermissionGranted: function () { return invoke("plugin:notification|is_permission_granted"); },
      requestPermission: function () { return invoke("plugin:notification|request_permission"); },
      sendNotification: function (options) {
        if (typeof options === "string") options = { title: options };
        return invoke("plugin:notification|notify", { options: options });
      },
    }),
  });
})();
