// The bridge's page side: window.__TESSIVO_INTERNALS__, with invoke() and
// numbered callback channels. Every other page script builds on it.
(function () {
  "use strict";
  if (window.__TESSIVO_INTERNALS__) return;

  // Taken now, before any page script runs, so that a page that replaces
  // them later still reaches the bridge as it should.
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var addEventListener = EventTarget.prototype.addEventListener;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Event = CustomEvent;
  var Map_ = Map;
  var Promise_ = Promise;

  var pending = new Map_();
  // Calls made before the bridge's own end listens wait here.
  var bridgeReady = false;
  var held = [];
  var callbacks = new Map_();
  var nextCall = 1;
  var nextCallback = 1;

  function invoke(cmd, args) {
    return new Promise_(function (resolve, reject) {
      var id = nextCall++;
      var call;
      try {
        call = stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error && error.message || error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (bridgeReady) send(call);
      else held.push(call);
    });
  }

  function send(call) {
    dispatchEvent.call(window, new Event("tessivo-invoke", { detail: call }));
  }

  addEventListener.call(window, "tessivo-ready", function () {
    if (bridgeReady) return;
    bridgeReady = true;
    var calls = held;
    held = [];
    calls.forEach(send);
  });
  // The bridge's end may have started first; it answers this at once.
  dispatchEvent.call(window, new Event("tessivo-hello"));

  addEventListener.call(window, "tessivo-reply", function (event) {
    var reply;
    try { reply = parse(event.detail); } catch (error) { return; }
    var call = reply && pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value); else call.reject(reply.error);
  });

  addEventListener.call(window, "tessivo-callback", function (event) {
    var message;
    try { message = parse(event.detail); } catch (error) { return; }
    var callback = message && callbacks.get(message[0]);
    if (callback) callback(message[1]);
  });

  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks.set(id, function (payload) {
      if (once) callbacks.delete(id);
      if (typeof callback === "function") callback(payload);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A numbered callback channel; travels in arguments as "__CHANNEL__:<id>".
  class Channel {
    constructor(onmessage) {
      var self = this;
      this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
      this.id = transformCallback(function (payload) { self.onmessage(payload); });
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }

  Object.defineProperty(window, "__TESSIVO_INTERNALS__", {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback,
                           unregisterCallback: unregisterCallback, Channel: Channel }),
  });

})();
