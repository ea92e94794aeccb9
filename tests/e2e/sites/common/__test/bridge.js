// Runs the calls named in the page's query and reports their outcomes, with
// what the page found of the bridge.
//   ?calls=<JSON list of [command, args]>  calls through __TESSIVO_INTERNALS__.invoke
//   &kind=<report kind>                    default "bridge"
//   &forge=1                               also posts a call of its own making, with a
//                                          forged address, straight as a DOM event
//   &next=<address>                        goes there once reported
(function () {
  // Frames without an address of their own (srcdoc) set window.bridgeTestParams.
  var params = new URLSearchParams(window.bridgeTestParams || location.search);
  var calls = JSON.parse(params.get("calls") || "[]");
  var kind = params.get("kind") || "bridge";
  var internals = window.__TESSIVO_INTERNALS__;

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value === undefined ? null : value }; },
                        function (error) { return { ok: false, error: error }; });
  }

  function call(entry) {
    if (!internals) return Promise.resolve({ ok: false, error: "unreachable" });
    return settle(internals.invoke(entry[0], entry[1]));
  }

  function forge() {
    if (!params.get("forge")) return Promise.resolve(null);
    var replies = [];
    window.addEventListener("tessivo-reply", function (event) { replies.push(String(event.detail)); });
    var detail = JSON.stringify({ id: 999999, cmd: "plugin:notification|is_permission_granted", args: {},
                                  href: "https://service.localhost/", origin: "https://service.localhost",
                                  page: "forged" });
    window.dispatchEvent(new CustomEvent("tessivo-invoke", { detail: detail }));
    return new Promise(function (resolve) { setTimeout(function () { resolve(replies); }, 1500); });
  }

  Promise.all([Promise.all(calls.map(call)), forge()]).then(function (outcome) {
    var prototypeOpen = false;
    try { Object.prototype.tessivoTest = 1; prototypeOpen = ({}).tessivoTest === 1; delete Object.prototype.tessivoTest; }
    catch (error) {}
    return report(kind, {
      frame: window === top ? "top" : "frame",
      origin: self.origin,
      firstScript: typeof firstScript === "object" ? firstScript : null,
      results: outcome[0],
      forgedReplies: outcome[1],
      prototypeOpen: prototypeOpen,
    });
  }).then(function () {
    if (params.get("next")) location.href = params.get("next");
  });
})();
