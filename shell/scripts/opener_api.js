// The "opener" member of the global API object.
(function () {
  "use strict";
  var api = window.__TESSIVO__;
  if (!api) return;
  var invoke = window.__TESSIVO_INTERNALS__.invoke;
  Object.defineProperty(api, "opener", {
    value: Object.freeze({
      openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: url, with: openWith }); },
      openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: path, with: openWith }); },
      revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: path }); },
    }),
  });
})();
