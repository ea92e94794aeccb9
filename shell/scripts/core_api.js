// The global API object, window.__TESSIVO__: small members whose functions
// call their commands through the bridge (and so through the access table).
(function () {
  "use strict";
  var internals = window.__TESSIVO_INTERNALS__;
  if (!internals || window.__TESSIVO__) return;
  var invoke = internals.invoke;
  var transformCallback = internals.transformCallback;
  var Channel = internals.Channel;
  var Promise_ = Promise;

  function command(key) {
    return function (args) { return invoke(key, args); };
  }

  function label() { return "main"; }

  // Sizes and positions in logical or physical pixels.
  class LogicalSize { constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; } }
  class PhysicalSize { constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; } }
  class LogicalPosition { constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; } }
  class PhysicalPosition { constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; } }

  function listen(event, handler, options) {
    var target = (options && options.target) || { kind: "Any" };
    return invoke("plugin:event|listen", { event: event, target: target, handler: transformCallback(handler) })
      .then(function (eventId) {
        return function () { return invoke("plugin:event|unlisten", { event: event, eventId: eventId }); };
      });
  }

  class Window {
    constructor(windowLabel) { this.label = windowLabel; }
    title() { return invoke("plugin:window|title", { label: this.label }); }
    setTitle(value) { return invoke("plugin:window|set_title", { label: this.label, value: value }); }
    minimize() { return invoke("plugin:window|minimize", { label: this.label }); }
    maximize() { return invoke("plugin:window|maximize", { label: this.label }); }
    show() { return invoke("plugin:window|show", { label: this.label }); }
    hide() { return invoke("plugin:window|hide", { label: this.label }); }
    close() { return invoke("plugin:window|close", { label: this.label }); }
    setFocus() { return invoke("plugin:window|set_focus", { label: this.label }); }
    innerSize() { return invoke("plugin:window|inner_size", { label: this.label }); }
  }

  class Webview {
    constructor(webviewLabel) { this.label = webviewLabel; }
    setZoom(value) { return invoke("plugin:webview|set_webview_zoom", { label: this.label, value: value }); }
    print() { return invoke("plugin:webview|print", { label: this.label }); }
    close() { return invoke("plugin:webview|webview_close", { label: this.label }); }
  }

  class WebviewWindow extends Window {
    setZoom(value) { return invoke("plugin:webview|set_webview_zoom", { label: this.label, value: value }); }
  }

  class Resource {
    constructor(rid) { this.rid = rid; }
    close() { return invoke("plugin:resources|close", { rid: this.rid }); }
  }

  class Image extends Resource {
    static new(rgba, width, height) {
      return invoke("plugin:image|new", { rgba: rgba, width: width, height: height })
        .then(function (rid) { return new Image(rid); });
    }
    static fromBytes(bytes) {
      return invoke("plugin:image|from_bytes", { bytes: bytes }).then(function (rid) { return new Image(rid); });
    }
    size() { return invoke("plugin:image|size", { rid: this.rid }); }
  }

  class Menu extends Resource {
    static new(options) {
      return invoke("plugin:menu|new", { kind: "Menu", options: options || {} })
        .then(function (result) { return new Menu(result); });
    }
    setAsAppMenu() { return invoke("plugin:menu|set_as_app_menu", { rid: this.rid }); }
  }

  class TrayIcon extends Resource {
    static new(options) {
      return invoke("plugin:tray|new", { options: options || {} }).then(function (rid) { return new TrayIcon(rid); });
    }
    setTooltip(tooltip) { return invoke("plugin:tray|set_tooltip", { rid: this.rid, tooltip: tooltip }); }
  }

  function directory(kind) {
    return function () { return invoke("plugin:path|resolve_directory", { directory: kind }); };
  }

  var mocked = null;

  var api = {
    app: {
      getName: command("plugin:app|name"),
      getVersion: command("plugin:app|version"),
      getIdentifier: command("plugin:app|identifier"),
      show: command("plugin:app|app_show"),
      hide: command("plugin:app|app_hide"),
    },
    core: {
      invoke: function (cmd, args) { return mocked ? Promise_.resolve(mocked(cmd, args)) : invoke(cmd, args); },
      transformCallback: transformCallback,
      Channel: Channel,
      Resource: Resource,
      isTessivo: function () { return true; },
    },
    dpi: {
      LogicalSize: LogicalSize,
      PhysicalSize: PhysicalSize,
      LogicalPosition: LogicalPosition,
      PhysicalPosition: PhysicalPosition,
    },
    event: {
      listen: listen,
      once: function (event, handler, options) {
        var unlisten;
        return listen(event, function (payload) { handler(payload); if (unlisten) unlisten(); }, options)
          .then(function (fn) { unlisten = fn; return fn; });
      },
      emit: function (event, payload) { return invoke("plugin:event|emit", { event: event, payload: payload }); },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
      },
    },
    image: { Image: Image },
    menu: { Menu: Menu },
    mocks: {
      // For a page's own tests: answer invoke() locally instead of natively.
      mockIPC: function (handler) { mocked = handler; },
      clearMocks: function () { mocked = null; },
    },
    path: {
      appDataDir: directory("AppData"),
      appCacheDir: directory("AppCache"),
      downloadDir: directory("Download"),
      join: function () { return invoke("plugin:path|join", { paths: Array.prototype.slice.call(arguments) }); },
    },
    tray: { TrayIcon: TrayIcon },
    webview: {
      Webview: Webview,
      getCurrentWebview: function () { return new Webview(label()); },
    },
    webviewWindow: {
      WebviewWindow: WebviewWindow,
      getCurrentWebviewWindow: function () { return new WebviewWindow(label()); },
    },
    window: {
      Window: Window,
      getCurrentWindow: function () { return new Window(label()); },
      getAllWindows: command("plugin:window|get_all_windows"),
    },
  };

  Object.defineProperty(window, "__TESSIVO__", { value: api });
})();
