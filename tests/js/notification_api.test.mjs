// NotificationApi, the "notification" member of the global API object.
// Loose deep equality: the objects come from another realm (their prototypes differ).
import assert from "node:assert";
import test from "node:test";

import { load, settle } from "./fake_bridge.mjs";

const SCRIPTS = ["notifications/scripts/notification_page.js", "notifications/scripts/notification_api.js"];
const ANSWERS = {
  "plugin:notification|is_permission_granted": true,
  "plugin:notification|request_permission": "granted",
  "plugin:notification|notify": null,
  "plugin:notification|register_listener": null,
  "plugin:notification|remove_listener": null,
  "plugin:notification|register_action_types": null,
  "plugin:notification|remove_active": null,
};

function api(answers = ANSWERS) {
  const page = load(SCRIPTS, answers, { __TESSIVO__: {} });
  return { page, notification: page.window.__TESSIVO__.notification };
}

test("it is installed only beside the global API object, and fixed there", () => {
  const { page } = api();
  const descriptor = Object.getOwnPropertyDescriptor(page.window.__TESSIVO__, "notification");
  assert.strictEqual(descriptor.writable, false);
  assert.strictEqual(descriptor.enumerable, false);
  assert.strictEqual(descriptor.configurable, false);
  const bare = load(SCRIPTS, ANSWERS);
  assert.strictEqual(bare.window.__TESSIVO__, undefined);
});

test("sendNotification takes a title or an options object", () => {
  const { page, notification } = api();
  notification.sendNotification("Bonjour");
  assert.deepEqual(page.calls.at(-1).args.options, { title: "Bonjour" });
  const options = { title: "Réunion", body: "À 10 h" };
  assert.strictEqual(notification.sendNotification(options), undefined);
  assert.strictEqual(page.calls.at(-1).args.options, options);
  assert.ok(Object.isFrozen(options));
});

test("isPermissionGranted asks only while the permission is unknown", async () => {
  const { page, notification } = api();
  assert.strictEqual(await notification.isPermissionGranted(), true);  // asked
  await settle();
  const before = page.calls.length;
  assert.strictEqual(await notification.isPermissionGranted(), true);
  assert.strictEqual(page.calls.length, before);
});

test("onAction retries once under the other spelling, and its handle unregisters", async () => {
  const { page, notification } = api();
  const events = [];
  const listener = await notification.onAction((event) => events.push(event));
  const registration = page.calls.at(-1);
  assert.strictEqual(registration.cmd, "plugin:notification|register_listener");
  assert.strictEqual(registration.args.event, "actionPerformed");
  page.channels.get(listener.channelId).onmessage({ actionId: "tap" });
  assert.deepEqual(events, [{ actionId: "tap" }]);
  await listener.unregister();
  assert.deepEqual(page.calls.at(-1), {
    cmd: "plugin:notification|remove_listener", args: { event: "actionPerformed", channelId: listener.channelId },
  });

  const refused = api({ ...ANSWERS, "plugin:notification|register_listener": undefined });
  refused.page.rejections.forEach((p) => p.catch(() => {}));
  await assert.rejects(refused.notification.onAction(() => {}),
                       (reason) => reason === "Command plugin:notification|registerListener not allowed by ACL");
  assert.deepEqual(refused.page.calls.slice(-2).map((c) => c.cmd),
                   ["plugin:notification|register_listener", "plugin:notification|registerListener"]);

  const received = await notification.onNotificationReceived(() => {});
  assert.strictEqual(received.event, "notification");
});

test("commands and their arguments", async () => {
  const { page, notification } = api({
    ...ANSWERS,
    "plugin:notification|get_pending": [], "plugin:notification|get_active": [],
    "plugin:notification|cancel": null, "plugin:notification|list_channels": [],
    "plugin:notification|create_channel": null, "plugin:notification|delete_channel": null,
  });
  const cases = [
    [() => notification.registerActionTypes([{ id: "t" }]), "register_action_types", { types: [{ id: "t" }] }],
    [() => notification.removeActive([{ id: 1 }]), "remove_active", { notifications: [{ id: 1 }] }],
    [() => notification.removeAllActive(), "remove_active", {}],
    [() => notification.pending(), "get_pending", {}],
    [() => notification.active(), "get_active", {}],
    [() => notification.cancel([1]), "cancel", { notifications: [1] }],
    [() => notification.cancelAll(), "cancel", {}],
    [() => notification.channels(), "list_channels", {}],
    [() => notification.createChannel({ id: "c", name: "N" }), "create_channel", { id: "c", name: "N" }],
    [() => notification.removeChannel("c"), "delete_channel", { id: "c" }],
    [() => notification.requestPermission(), "request_permission", {}],
  ];
  for (const [call, name, args] of cases) {
    await call();
    assert.deepEqual(page.calls.at(-1), { cmd: "plugin:notification|" + name, args }, name);
  }
});

test("Schedule shapes and the enumerations both ways", () => {
  const { notification } = api();
  const { Schedule, ScheduleEvery, Importance, Visibility } = notification;
  assert.deepEqual(Schedule.at("2026-12-17T09:30:00.000Z"), {
    at: { date: "2026-12-17T09:30:00.000Z", repeating: false, allowWhileIdle: false }, interval: undefined,
    every: undefined });
  assert.deepEqual(Schedule.interval({ hour: 1 }, true),
                   { at: undefined, interval: { interval: { hour: 1 }, allowWhileIdle: true }, every: undefined });
  assert.deepEqual(Schedule.every(ScheduleEvery.TwoWeeks, 3),
                   { at: undefined, interval: undefined, every: { interval: "twoWeeks", count: 3, allowWhileIdle: false } });
  assert.deepEqual(JSON.parse(JSON.stringify(Schedule.every("day", 1))), { every: { interval: "day", count: 1,
                                                                                 allowWhileIdle: false } });
  assert.deepEqual(Object.values(ScheduleEvery), ["year", "month", "twoWeeks", "week", "day", "hour", "minute", "second"]);
  assert.strictEqual(Importance.High, 4);
  assert.strictEqual(Importance[4], "High");
  assert.strictEqual(Importance.None, 0);
  assert.strictEqual(Importance[0], "None");
  assert.strictEqual(Visibility.Secret, -1);
  assert.strictEqual(Visibility[-1], "Secret");
  assert.strictEqual(Visibility[1], "Public");
});
