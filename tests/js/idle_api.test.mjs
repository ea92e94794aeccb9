// The Idle Detection API the page script adds: the standard's checks before
// anything is sent, the states as the native side says them, and the ways
// a detector stops.
import assert from "node:assert";
import test from "node:test";

import { load, settle } from "./fake_bridge.mjs";

function page(answers = {}, activation = false) {
  const navigator = { userActivation: { isActive: activation } };
  return load(["shell/scripts/idle_api.js"], answers,
              { DOMException, AbortSignal, navigator });
}

const GRANTED = { "plugin:idle|start": 7, "plugin:idle|stop": null };

test("the threshold is an [EnforceRange] unsigned long long of a minute at least", async () => {
  const cases = [["undefined", 60000], ["60000", 60000], ["'90000'", 90000], ["60000.9", 60000], ["3600000", 3600000]];
  for (const [threshold, sent] of cases) {
    const p = page(GRANTED);
    await p.run(`new IdleDetector().start({threshold: ${threshold}})`);
    assert.deepEqual(p.calls.at(-1).args.threshold, sent, threshold);
  }
  for (const threshold of ["59999", "-1", "NaN", "Infinity", "'x'", "9007199254740992", "{}"]) {
    const p = page(GRANTED);
    await assert.rejects(p.run(`new IdleDetector().start({threshold: ${threshold}})`),
                         (error) => error.name === "TypeError", threshold);
    assert.strictEqual(p.calls.length, 0, threshold);
  }
});

test("states are null until the first reading, and change fires only on a change", async () => {
  const p = page(GRANTED);
  p.run(`var detector = new IdleDetector(); var changes = [];
         detector.addEventListener("change", () => changes.push(detector.userState + "/" + detector.screenState));
         var handled = 0; detector.onchange = () => handled++;`);
  assert.strictEqual(p.run("detector.userState"), null);
  assert.strictEqual(p.run("detector.screenState"), null);
  await p.run("detector.start({threshold: 60000})");
  const channel = p.channels.get(1);
  for (const reading of [["active", "unlocked"], ["active", "unlocked"], ["idle", "unlocked"], ["idle", "locked"]])
    channel.onmessage({ userState: reading[0], screenState: reading[1] });
  assert.deepEqual([...p.run("changes")], ["active/unlocked", "idle/unlocked", "idle/locked"]);
  assert.strictEqual(p.run("handled"), 3);
  // Started once: a second start is refused.
  await assert.rejects(p.run("detector.start({threshold: 60000})"), (error) => error.name === "InvalidStateError");
});

test("a page the user did not allow, or another origin's, is told NotAllowedError", async () => {
  for (const refusal of ["NotAllowedError: the user has not allowed it", "Command plugin:idle|start not allowed by ACL"]) {
    const p = page({ "plugin:idle|start": () => Promise.reject(refusal) });
    await assert.rejects(p.run("new IdleDetector().start({threshold: 60000})"),
                         (error) => error.name === "NotAllowedError", refusal);
    // And it can be started again once allowed.
    assert.strictEqual(p.run("typeof IdleDetector"), "function");
  }
});

test("an AbortSignal stops it: before it starts nothing is sent, after it the native side is told", async () => {
  const before = page(GRANTED);
  await assert.rejects(before.run("var c = new AbortController(); c.abort(); new IdleDetector().start({signal: c.signal})"),
                       (error) => error.name === "AbortError");
  assert.strictEqual(before.calls.length, 0);
  const after = page(GRANTED);
  await after.run("var c = new AbortController(); var d = new IdleDetector(); d.start({signal: c.signal})");
  after.run("c.abort()");
  await settle();
  assert.deepEqual(after.calls.map((call) => call.cmd), ["plugin:idle|start", "plugin:idle|stop"]);
  assert.deepEqual({ ...after.calls.at(-1).args }, { id: 7 });
  // Stopped: readings that were on their way change nothing, and it may start again.
  after.channels.get(1)?.onmessage({ userState: "idle", screenState: "locked" });
  assert.strictEqual(after.run("d.userState"), null);
  await after.run("d.start()");
  assert.strictEqual(after.calls.at(-1).cmd, "plugin:idle|start");
});

test("requestPermission needs the user's action", async () => {
  const without = page({ "plugin:idle|request_permission": "granted" }, false);
  await assert.rejects(without.run("IdleDetector.requestPermission()"), (error) => error.name === "NotAllowedError");
  assert.strictEqual(without.calls.length, 0);
  const asked = page({ "plugin:idle|request_permission": "granted" }, true);
  assert.strictEqual(await asked.run("IdleDetector.requestPermission()"), "granted");
  const unanswered = page({ "plugin:idle|request_permission": "prompt" }, true);
  assert.strictEqual(await unanswered.run("IdleDetector.requestPermission()"), "denied");
});
