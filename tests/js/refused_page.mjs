// Run by notification_page.test.mjs in a process of its own: loads the page
// script with every command refused, constructs a Notification, and prints
// what became of it: the unhandled rejections the page would see, and
// whether the constructor threw.
import { load, settle } from "./fake_bridge.mjs";

const unhandled = [];
process.on("unhandledRejection", (reason) => unhandled.push(reason));
const page = load(["notifications/scripts/notification_page.js"], {});
let threw = false;
try {
  page.run("new Notification('x')");
} catch {
  threw = true;
}
for (let i = 0; i < 5; i++) await settle();
console.log(JSON.stringify({ threw, unhandled: unhandled.sort(), permission: page.run("Notification.permission") }));
