// The bridge's own end inside each top-level page. It runs in a script world
// of its own: page script cannot see or change anything here, and it alone
// can post to the native side. It reads the document's true address and
// origin for every call, so who is calling is never the page's to say.
// The page world reaches it through DOM events whose payloads are strings.
// What it posts is lines: the kind, this page, then for a call the address,
// the origin and last the page's call as the page wrote it. A serialised
// address or origin holds no line break.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.tessivo;
  var stringify = JSON.stringify;
  var parse = JSON.parse;

  // Names this document among the pages of its web view: events for
  // callback channels go to the page that opened them, and to no other.
  var bytes = new Uint32Array(4);
  crypto.getRandomValues(bytes);
  var page = Array.prototype.join.call(bytes, "-");

  function post(message) {
    return handler.postMessage(message);
  }

  function toPage(type, detail) {
    window.dispatchEvent(new CustomEvent(type, { detail: detail }));
  }

  // Longer calls are refused here, before they are copied out of the page;
  // the page's promise gets its answer when the call's id can be read.
  var maxCallLength = 1048576;
  var leadingId = /^\{"id":(\d{1,15})[,}]/;

  window.addEventListener("tessivo-invoke", function (event) {
    var call = event.detail;
    if (typeof call !== "string") return;
    if (call.length > maxCallLength) {
      var id = leadingId.exec(call.slice(0, 32));
      if (id) toPage("tessivo-reply", stringify({ id: Number(id[1]), ok: false, error: "invalid call: message too long" }));
      return;
    }
    post("invoke\n" + page + "\n" + location.href + "\n" + self.origin + "\n" + call)
      .then(function (reply) {
        // The native side writes the whole reply, the call's id included.
        if (typeof reply === "string") toPage("tessivo-reply", reply);
      }, function () {});
  });

  // The page's scripts and this one start in no fixed order: the page side
  // holds its calls until it hears that this end listens, and asks when it
  // starts after it.
  window.addEventListener("tessivo-hello", function () { toPage("tessivo-ready", ""); });
  toPage("tessivo-ready", "");

  // One request stays open for events; each answer carries the events that
  // waited, and the next request goes out at once.
  function listen() {
    post("listen\n" + page).then(function (reply) {
      var events;
      try { events = parse(reply); } catch (error) { return; }
      if (!Array.isArray(events)) return;  // superseded
      for (var i = 0; i < events.length; i++) toPage("tessivo-callback", stringify(events[i]));
      listen();
    }, function () {});
  }
  listen();
})();
