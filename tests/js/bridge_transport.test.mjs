// The bridge's two page-side scripts: the page world's internals and the
// bridge's own end (in the engine they live in separate script worlds and
// share only the DOM). They start in no fixed order; calls made before the
// bridge's end listens must not be lost.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const root = new URL("../../", import.meta.url);
const source = (path) => readFileSync(new URL(path, root), "utf8");

// One shared DOM window, and a script context of its own for each script.
// (Unlike the engine's worlds, both contexts here see the same window
// object's properties; the order of start is what this test is about.)
function worlds() {
  const dom = new EventTarget();
  const posted = [];
  dom.webkit = { messageHandlers: { tessivo: { postMessage(message) {
    const [kind, page, href, origin, ...rest] = message.split("\n");
    const m = { kind, page, href, origin, call: rest.join("\n") };
    posted.push(m);
    if (m.kind !== "invoke") return new Promise(() => {});
    const call = JSON.parse(m.call);
    return Promise.resolve(JSON.stringify({ id: call.id, ok: true, value: "answered " + call.cmd }));
  } } } };
  const world = (extra) => vm.createContext({ window: dom, CustomEvent, EventTarget, ...extra });
  const page = world({});
  const bridge = world({
    crypto: { getRandomValues: (a) => a.fill(7) },
    location: { href: "https://service.localhost/" },
    self: { origin: "https://service.localhost" },
  });
  return { dom, posted, page, bridge, run: (context, path) => vm.runInContext(source(path), context, { filename: path }) };
}

for (const order of [["internals", "bridge"], ["bridge", "internals"]]) {
  test(`a call made at once is answered when the scripts start as ${order.join(" then ")}`, async () => {
    const w = worlds();
    const scripts = { internals: () => w.run(w.page, "shell/scripts/internals.js"),
                      bridge: () => w.run(w.bridge, "shell/scripts/bridge.js") };
    scripts[order[0]]();
    // The first call may come before the second script has started.
    const first = order[0] === "internals"
      ? w.dom.__TESSIVO_INTERNALS__.invoke("plugin:notification|is_permission_granted", {})
      : null;
    scripts[order[1]]();
    const second = w.dom.__TESSIVO_INTERNALS__.invoke("plugin:notification|request_permission", {});
    if (first) assert.equal(await first, "answered plugin:notification|is_permission_granted");
    assert.equal(await second, "answered plugin:notification|request_permission");
    const invokes = w.posted.filter((m) => m.kind === "invoke");
    assert.equal(invokes.length, first ? 2 : 1);
    assert.equal(invokes[0].href, "https://service.localhost/");
  });
}

test("a call longer than the bridge takes is answered with an error and never posted", async () => {
  const w = worlds();
  w.run(w.page, "shell/scripts/internals.js");
  w.run(w.bridge, "shell/scripts/bridge.js");
  const long = w.dom.__TESSIVO_INTERNALS__.invoke("plugin:notification|notify", { options: { body: "x".repeat(1048576) } });
  await assert.rejects(long, (error) => error === "invalid call: message too long");
  // Just under the limit still goes out.
  const call = (n) => JSON.stringify({ id: 99, cmd: "k", args: { b: "x".repeat(n) } });
  const fits = 1048576 - call(0).length;
  w.dom.dispatchEvent(new CustomEvent("tessivo-invoke", { detail: call(fits) }));
  assert.equal(w.posted.filter((m) => m.kind === "invoke").length, 1);
  assert.equal(w.posted.at(-1).call.length, 1048576);
});
