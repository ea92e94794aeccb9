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
  "plugin:notification|show": 41,
  "plugin:notification|close": null,
};

const shows = (page) => page.calls.filter((c) => c.cmd === "plugin:notification|show");

test("a notification's options get the title and are frozen, and it goes to the desktop", async () => {
  const page = load([PAGE], GRANTED);
  const options = { body: "Texte", title: "ancien", tag: "fil-3", requireInteraction: true };
  const made = page.run("(o) => new Notification('Bonjour', o)")(options);
  assert.strictEqual(options.title, "Bonjour");
  assert.ok(Object.isFrozen(options));
  await settle();
  const sent = shows(page).at(-1).args;
  assert.deepEqual(sent.options, { title: "Bonjour", body: "Texte", tag: "fil-3", silent: false,
                                   requireInteraction: true, renotify: false });
  assert.match(JSON.stringify(sent.handler), /^"__CHANNEL__:\d+"$/);
  assert.strictEqual(typeof made.close, "function");

  // No title: the desktop shows the product's name; the attribute is empty.
  const untitled = page.run("new Notification()");
  await settle();
  assert.strictEqual(shows(page).at(-1).args.options.title, null);
  assert.strictEqual(untitled.title, "");
  page.run("new Notification('x', null)");
  await settle();
  assert.strictEqual(shows(page).at(-1).args.options.title, "x");
});

test("its attributes are the standard's, read only", () => {
  const page = load([PAGE], GRANTED);
  const n = page.run(`new Notification("Radio", {dir: "ltr", lang: "aa", body: "b", tag: "t",
                                                  icon: "/media/i.png", image: "https://cdn.example/p.jpg",
                                                  badge: "not a url:", timestamp: 1234.9, renotify: true,
                                                  silent: false, data: {deep: [1, {x: 2}]}})`);
  assert.strictEqual(n.title, "Radio");
  assert.strictEqual(n.dir, "ltr");
  assert.strictEqual(n.lang, "aa");
  assert.strictEqual(n.body, "b");
  assert.strictEqual(n.tag, "t");
  assert.strictEqual(n.icon, "https://service.localhost/media/i.png");
  assert.strictEqual(n.image, "https://cdn.example/p.jpg");
  assert.strictEqual(n.timestamp, 1234);
  assert.strictEqual(n.renotify, true);
  assert.strictEqual(n.silent, false);
  assert.strictEqual(n.requireInteraction, false);
  assert.deepEqual(n.data, { deep: [1, { x: 2 }] });
  const empty = page.run("new Notification('')");
  assert.deepEqual([empty.dir, empty.lang, empty.body, empty.tag, empty.icon, empty.silent, empty.data],
                   ["auto", "", "", "", "", null, null]);
  assert.ok(Math.abs(empty.timestamp - Date.now()) < 5000);
  assert.ok(page.run("(n) => n instanceof EventTarget && n instanceof Notification")(n));
  assert.strictEqual(page.run("(n) => Object.prototype.toString.call(n)")(n), "[object Notification]");
  page.run("(n) => { n.title = 'changed'; }")(n);
  assert.strictEqual(n.title, "Radio");
  // The data is the page's copy, not the object it passed.
  const data = { count: 1 };
  const copy = page.run("(d) => new Notification('x', {data: d})")(data);
  data.count = 2;
  assert.strictEqual(copy.data.count, 1);
  assert.strictEqual(page.run("Notification.maxActions"), 8);
});

test("what the standard refuses throws a TypeError and sends nothing", async () => {
  const page = load([PAGE], GRANTED);
  for (const [options, why] of [[{ dir: "up" }, "direction"], [{ renotify: true }, "tag"],
                                [{ actions: [{ action: "a", title: "A" }] }, "service worker"],
                                [{ silent: true, vibrate: [200] }, "vibrate"]]) {
    assert.throws(() => page.run("(o) => new Notification('x', o)")(options), { name: "TypeError" }, why);
  }
  assert.throws(() => page.run("(o) => new Notification('x', o)")({ data: { f() {} } }));
  await settle();
  assert.strictEqual(shows(page).length, 0);
});

test("the desktop's events reach the notification's handlers and listeners", async () => {
  const page = load([PAGE], GRANTED);
  const heard = [];
  const n = page.run("new Notification('x')");
  n.onshow = (e) => heard.push("onshow " + e.type);
  page.run("(n, f) => n.addEventListener('click', f)")(n, (e) => heard.push("listener " + e.type));
  n.onclick = (e) => heard.push("onclick " + Object.prototype.toString.call(e));
  n.onclose = null;
  await settle();
  const channel = page.channels.get(Number(JSON.stringify(shows(page).at(-1).args.handler).match(/\d+/)[0]));
  channel.onmessage({ type: "show" });
  channel.onmessage({ type: "click" });
  channel.onmessage({ type: "close" });
  assert.deepEqual(heard, ["onshow show", "listener click", "onclick [object Event]"]);
  assert.strictEqual(n.onclose, null);
  assert.strictEqual(typeof n.onclick, "function");
  n.onclick = "not a function";
  assert.strictEqual(n.onclick, null);
});

test("close() reaches the desktop, even before the desktop answered", async () => {
  let answer;
  const page = load([PAGE], { ...GRANTED, "plugin:notification|show": () => new Promise((r) => { answer = r; }) });
  const n = page.run("new Notification('x')");
  await settle();
  n.close();
  n.close();
  assert.ok(!page.calls.some((c) => c.cmd === "plugin:notification|close"));
  answer(7);
  await settle();
  assert.deepEqual(page.calls.filter((c) => c.cmd === "plugin:notification|close").map((c) => c.args), [{ id: 7 }]);
  // Once closed, closed: a later close() after the answer sends nothing more.
  n.close();
  await settle();
  assert.strictEqual(page.calls.filter((c) => c.cmd === "plugin:notification|close").length, 1);
});

test("a refusal is an unhandled rejection in the page, never an exception of the constructor", () => {
  const output = execFileSync(process.execPath, [new URL("./refused_page.mjs", import.meta.url).pathname]);
  assert.deepStrictEqual(JSON.parse(output), {
    threw: false,
    unhandled: ["Command plugin:notification|is_permission_granted not allowed by ACL",
                "Command plugin:notification|show not allowed by ACL"],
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

test("requestPermission maps prompts to default and also tells a legacy callback", async () => {
  for (const [answer, state] of [["granted", "granted"], ["denied", "denied"], ["prompt", "default"],
                                 ["prompt-with-rationale", "default"]]) {
    const page = load([PAGE], { ...GRANTED, "plugin:notification|request_permission": answer });
    await settle();
    const heard = [];
    const result = await page.run("(f) => Notification.requestPermission(f)")((p) => heard.push(p));
    assert.strictEqual(result, answer);
    assert.strictEqual(page.run("Notification.permission"), state);
    assert.deepEqual(heard, [state]);
    assert.deepEqual(page.calls.at(-1), { cmd: "plugin:notification|request_permission", args: {} });
  }
  const refused = load([PAGE], { "plugin:notification|is_permission_granted": true });
  await settle();
  const heard = [];
  await assert.rejects(refused.run("(f) => Notification.requestPermission(f)")((p) => heard.push(p)));
  assert.deepEqual(heard, []);
  assert.strictEqual(refused.run("Notification.permission"), "granted");
});
