// The page's standard Notification interface, as the notification facility replaces it.
// Loose deep equality: the objects come from another realm (their prototypes differ).
import assert from "node:assert";
import { execFileSync } from "node:child_process";
import test from "node:test";

import { load, settle } from "./fake_bridge.mjs";

const PAGE = "notifications/scripts/notification_page.js";
const GRANTED = {
  "plugin:notification|is_permission_granted": true,
  "plugin:notification|request_permission": "granted",
  "plugin:notification|notify": null,
};

test("a notification's options get the title and are frozen", async () => {
  const page = load([PAGE], GRANTED);
  const options = { body: "Texte", title: "ancien" };
  const made = page.run("(o) => new Notification('Bonjour', o)")(options);
  assert.strictEqual(options.title, "Bonjour");
  assert.ok(Object.isFrozen(options));
  assert.deepEqual(page.calls.at(-1), { cmd: "plugin:notification|notify", args: { options } });
  assert.strictEqual(made.close, undefined);

  page.run("new Notification()");
  assert.deepEqual(page.calls.at(-1).args.options, { title: undefined });
  page.run("new Notification('x', null)");
  assert.deepEqual(page.calls.at(-1).args.options, { title: "x" });
});

test("a refusal is an unhandled rejection in the page, never an exception of the constructor", () => {
  const output = execFileSync(process.execPath, [new URL("./refused_page.mjs", import.meta.url).pathname]);
  assert.deepStrictEqual(JSON.parse(output), {
    threw: false,
    unhandled: ["Command plugin:notification|is_permission_granted not allowed by ACL",
                "Command plugin:notification|notify not allowed by ACL"],
    permission: "default",  // the initial query was refused
  });
});

test("the permission moves from default to the initial query's answer", async () => {
  for (const [answer, state] of [[true, "granted"], [false, "denied"], [null, "default"]]) {
    const page = load([PAGE], { ...GRANTED, "plugin:notification|is_permission_granted": answer });
    assert.strictEqual(page.run("Notification.permission"), "default");
    await settle();
    assert.strictEqual(page.run("Notification.permission"), state, String(answer));
  }
});

test("the permission cannot be written by the page", async () => {
  const page = load([PAGE], GRANTED);
  await settle();
  assert.throws(() => page.run("Notification.permission = 'denied'"), { message: "Readonly property" });
  assert.strictEqual(page.run("Notification.permission"), "granted");
  const descriptor = page.run("Object.getOwnPropertyDescriptor(Notification, 'permission')");
  assert.strictEqual(descriptor.enumerable, true);
  assert.strictEqual(typeof descriptor.get, "function");
});

test("requestPermission maps prompts to default and ignores a callback", async () => {
  for (const [answer, state] of [["granted", "granted"], ["denied", "denied"], ["prompt", "default"],
                                 ["prompt-with-rationale", "default"]]) {
    const page = load([PAGE], { ...GRANTED, "plugin:notification|request_permission": answer });
    await settle();
    let called = false;
    const result = await page.run("(f) => Notification.requestPermission(f)")(() => { called = true; });
    assert.strictEqual(result, answer);
    assert.strictEqual(page.run("Notification.permission"), state);
    assert.strictEqual(called, false);
    assert.deepEqual(page.calls.at(-1), { cmd: "plugin:notification|request_permission", args: {} });
  }
  const refused = load([PAGE], { "plugin:notification|is_permission_granted": true });
  await settle();
  await assert.rejects(refused.run("Notification.requestPermission()"));
  assert.strictEqual(refused.run("Notification.permission"), "granted");
});
