// The Badging API the page script adds: the standard's conversion of the
// count, and what reaches the native side.
import assert from "node:assert";
import test from "node:test";

import { load } from "./fake_bridge.mjs";

const ANSWERS = { "plugin:badge|set_app_badge": null, "plugin:badge|clear_app_badge": null };

function page() {
  class Navigator {}
  const context = { Navigator };
  const loaded = load(["shell/scripts/badge_api.js"], ANSWERS, context);
  loaded.window.navigator = new loaded.window.Navigator();
  return loaded;
}

test("a count is converted as [EnforceRange] unsigned long long", async () => {
  const cases = [
    ["3", 3, { count: 3 }],
    ["2.7", 2, { count: 2 }],
    ["'12'", 12, { count: 12 }],
    ["9007199254740991", 9007199254740991, { count: 9007199254740991 }],
    ["-0.5", 0, {}],  // truncates to 0: clears
    ["0", 0, {}],
    ["null", 0, {}],
    ["undefined", null, { flag: true }],  // no number: a mark
    ["", null, { flag: true }],
  ];
  for (const [argument, , sent] of cases) {
    const p = page();
    const result = await p.run(`navigator.setAppBadge(${argument})`);
    assert.strictEqual(result, undefined, argument);
    const call = p.calls.at(-1);
    const expected = "count" in sent || "flag" in sent ? "plugin:badge|set_app_badge" : "plugin:badge|clear_app_badge";
    assert.strictEqual(call.cmd, expected, argument);
    assert.deepEqual({ ...call.args }, sent, argument);
  }
});

test("out of range or not a number rejects with a TypeError and sends nothing", async () => {
  for (const argument of ["NaN", "Infinity", "-Infinity", "-1", "9007199254740992", "'x'", "{}", "Symbol()", "1n"]) {
    const p = page();
    const promise = p.run(`navigator.setAppBadge(${argument})`);
    assert.strictEqual(typeof promise.then, "function", argument);  // a rejection, never a throw
    await assert.rejects(promise, (error) => error.name === "TypeError", argument);
    assert.strictEqual(p.calls.length, 0, argument);
  }
});

test("clearAppBadge clears; both are methods of Navigator, as the engine's would be", async () => {
  const p = page();
  assert.strictEqual(await p.run("navigator.clearAppBadge()"), undefined);
  assert.strictEqual(p.calls.at(-1).cmd, "plugin:badge|clear_app_badge");
  assert.strictEqual(p.run("navigator.setAppBadge.name"), "setAppBadge");
  assert.strictEqual(p.run("Object.keys(navigator).length"), 0);
  // Installed once: a page that has its own is left with it.
  class Navigator {
    setAppBadge() {
      return "own";
    }
  }
  const own = load(["shell/scripts/badge_api.js"], ANSWERS, { Navigator });
  assert.strictEqual(own.run("new Navigator().setAppBadge()"), "own");
});
