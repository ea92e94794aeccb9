// The Idle Detection API, which the engine does not provide here: a page of
// the service learns whether the user is at the desk ("active" or "idle")
// and whether the screen is locked, as the desktop tells it, once the user
// allowed it. The native side answers the service's own pages only; any
// other page is told NotAllowedError.
(function () {
  "use strict";
  var internals = window.__TESSIVO_INTERNALS__;
  if (!internals || typeof window.IdleDetector !== "undefined" || typeof EventTarget === "undefined") return;
  var invoke = internals.invoke;
  var MIN_THRESHOLD = 60000;
  var MAX = 9007199254740991;  // 2^53 - 1

  // A rejection of the native side as the standard's exception.
  function domError(error) {
    var text = String(error);
    if (text.indexOf("NotAllowedError: ") === 0) return new DOMException(text.slice(17), "NotAllowedError");
    if (/ not allowed by ACL$/.test(text)) return new DOMException("Idle detection is not allowed here.", "NotAllowedError");
    return new DOMException(text, "UnknownError");
  }

  // options.threshold as an [EnforceRange] unsigned long long.
  function threshold(value) {
    if (value === undefined) return MIN_THRESHOLD;
    var n = +value;  // a Symbol or a BigInt throws a TypeError here, as it should
    if (n !== n || n === Infinity || n === -Infinity) throw new TypeError("The threshold is not a finite number.");
    n = n < 0 ? Math.ceil(n) : Math.floor(n);
    if (n < 0 || n > MAX) throw new TypeError("The threshold is out of range.");
    if (n < MIN_THRESHOLD) throw new TypeError("The threshold is less than a minute.");
    return n;
  }

  var states = new WeakMap();

  class IdleDetector extends EventTarget {
    constructor() {
      super();
      states.set(this, { state: "stopped", user: null, screen: null, id: null, handler: null, onchange: null });
    }

    get userState() { return states.get(this).user; }
    get screenState() { return states.get(this).screen; }

    get onchange() { return states.get(this).onchange; }
    set onchange(listener) {
      var s = states.get(this);
      if (s.onchange) this.removeEventListener("change", s.onchange);
      s.onchange = typeof listener === "function" ? listener : null;
      if (s.onchange) this.addEventListener("change", s.onchange);
    }

    start(options) {
      var self = this;
      var s = states.get(this);
      if (!s) return Promise.reject(new TypeError("Not an IdleDetector."));
      try {
        options = options === undefined || options === null ? {} : options;
        if (typeof options !== "object") throw new TypeError("The options are not a dictionary.");
        var wanted = threshold(options.threshold);
        var signal = options.signal;
        if (signal !== undefined && !(signal instanceof AbortSignal)) throw new TypeError("The signal is not an AbortSignal.");
        if (signal && signal.aborted) return Promise.reject(signal.reason !== undefined ? signal.reason
                                                                                : new DOMException("Aborted.", "AbortError"));
        if (s.state !== "stopped") return Promise.reject(new DOMException("Already started.", "InvalidStateError"));
      } catch (error) {
        return Promise.reject(error);
      }
      s.state = "starting";
      var handler = new internals.Channel(function (reading) {
        if (states.get(self).handler !== handler) return;
        var changed = s.user !== reading.userState || s.screen !== reading.screenState;
        s.user = reading.userState;
        s.screen = reading.screenState;
        if (changed) self.dispatchEvent(new Event("change"));
      });
      s.handler = handler;
      var stop = function () {
        if (s.handler !== handler) return;
        var id = s.id;
        s.state = "stopped";
        s.handler = null;
        s.id = null;
        internals.unregisterCallback(handler.id);
        if (id !== null) invoke("plugin:idle|stop", { id: id }).catch(function () {});
      };
      return new Promise(function (resolve, reject) {
        if (signal) {
          signal.addEventListener("abort", function () {
            var wasStarting = s.state === "starting";
            stop();
            if (wasStarting) reject(signal.reason !== undefined ? signal.reason : new DOMException("Aborted.", "AbortError"));
          }, { once: true });
        }
        invoke("plugin:idle|start", { threshold: wanted, handler: handler }).then(function (id) {
          if (s.handler !== handler) return invoke("plugin:idle|stop", { id: id }).catch(function () {});
          s.id = id;
          s.state = "started";
          resolve(undefined);
        }, function (error) {
          if (s.handler === handler) {
            s.state = "stopped";
            s.handler = null;
            internals.unregisterCallback(handler.id);
          }
          reject(domError(error));
        });
      });
    }

    static requestPermission() {
      // As the standard asks: only in answer to the user's own action.
      var activation = navigator.userActivation;
      if (!activation || !activation.isActive)
        return Promise.reject(new DOMException("Asked without the user's action.", "NotAllowedError"));
      return invoke("plugin:idle|request_permission", {}).then(function (state) {
        return state === "prompt" ? "denied" : state;
      }, function (error) { throw domError(error); });
    }
  }

  Object.defineProperty(window, "IdleDetector", { value: IdleDetector, writable: true, configurable: true });
})();
