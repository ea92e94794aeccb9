// Loads a page script into a fresh context with a fake bridge that records
// every call and answers as a test tells it.
import { readFileSync } from "node:fs";
import vm from "node:vm";

const root = new URL("../../", import.meta.url);

export function scriptText(path) {
  // The facility hands the page script out with the Windows flag set.
  return readFileSync(new URL(path, root), "utf8").replaceAll("__TEMPLATE_windows__", "false");
}

export function load(paths, answers = {}, extra = {}) {
  const calls = [];
  const rejections = [];
  const channels = new Map();
  let nextChannel = 1;
  class Channel {
    constructor(onmessage) {
      this.id = nextChannel++;
      this.onmessage = onmessage;
      channels.set(this.id, this);
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }
  // What a page has of the web platform, as far as the scripts use it.
  const web = {
    EventTarget, Event, URL, Blob, AbortController, structuredClone, btoa, setTimeout, clearTimeout,
    document: { baseURI: "https://service.localhost/inbox" },
    fetch: () => Promise.reject(new TypeError("no network here")),
  };
  const context = vm.createContext({ ...web, ...extra });
  context.window = context;
  context.__TESSIVO_INTERNALS__ = {
    Channel,
    unregisterCallback(id) {
      channels.delete(id);
    },
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer === undefined) {
        // Refused, as the bridge refuses; kept so that a test can look at it
        // (which also keeps it from counting as unhandled).
        const refused = Promise.reject("Command " + cmd + " not allowed by ACL");
        rejections.push(refused);
        return refused;
      }
      return typeof answer === "function" ? answer(args) : Promise.resolve(answer);
    },
  };
  for (const path of paths) vm.runInContext(scriptText(path), context, { filename: path });
  return { window: context, calls, channels, rejections, run: (code) => vm.runInContext(code, context) };
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));
