// A notification's picture: read in the page's own context, bounded, and
// sent to the desktop as pixels, or left out.
import assert from "node:assert";
import test from "node:test";

import { load, settle } from "./fake_bridge.mjs";

const PAGE = "notifications/scripts/notification_page.js";
const ANSWERS = {
  "plugin:notification|is_permission_granted": true,
  "plugin:notification|show": 1,
};

// A PNG's header; its last byte stands for what it shows: the fake canvas
// reads it back as every pixel's value.
function png(width, height, extra = 0, mark = 7) {
  const bytes = new Uint8Array(33 + extra);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  bytes[bytes.length - 1] = mark;
  return bytes;
}

function response(bytes, { url = "https://service.localhost/avatar", length = bytes.length, status = 200 } = {}) {
  return new Response(bytes, { status, headers: { "content-length": String(length) } });
}

// A page with a canvas that reads back zeroed pixels, and a fetch the test answers.
function page(fetchImpl, answers = ANSWERS) {
  const decoded = [];
  const fetched = [];
  const extra = {
    fetch: (url, init) => {
      fetched.push(url);
      return fetchImpl(url, init);
    },
    // As the engine does: decoded at the size asked for, else at its own.
    createImageBitmap: async (blob, given) => {
      const options = given ?? {};
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const view = new DataView(bytes.buffer);
      const bitmap = { width: options.resizeWidth ?? view.getUint32(16), height: options.resizeHeight ?? view.getUint32(20),
                       mark: bytes[bytes.length - 1], options: given };
      decoded.push(bitmap);
      return bitmap;
    },
  };
  extra.document = {
    baseURI: "https://service.localhost/inbox",
    createElement: () => {
      let drawn = null;
      return {
        getContext: () => ({
          drawImage(bitmap) { drawn = bitmap; },
          getImageData: (x, y, w, h) => ({ data: new Uint8ClampedArray(w * h * 4).fill(drawn.mark) }),
        }),
      };
    },
  };
  const loaded = load([PAGE], answers, extra);
  return { ...loaded, decoded, fetched };
}

const sent = async (p) => {
  for (let i = 0; i < 20; i++) await settle();
  return p.calls.filter((c) => c.cmd === "plugin:notification|show").map((c) => c.args.options);
};

test("an icon reaches the desktop as its pixels, scaled to at most 128 a side", async () => {
  const cases = [
    [512, 128, 128, 32],
    [100, 300, 43, 128],
    [128, 128, 128, 128],
    [64, 20, 64, 20],
  ];
  for (const [width, height, sentWidth, sentHeight] of cases) {
    const p = page(async () => response(png(width, height)));
    p.run("new Notification('Alice', {icon: '/avatars/alice.png', image: '/big.png'})");
    const [options] = await sent(p);
    assert.deepEqual(p.fetched, ["https://service.localhost/avatars/alice.png"]);  // the icon first
    assert.deepEqual([options.picture.width, options.picture.height], [sentWidth, sentHeight], `${width}×${height}`);
    const pixels = Buffer.from(options.picture.data, "base64");
    assert.strictEqual(pixels.length, sentWidth * sentHeight * 4);
    assert.strictEqual(pixels[0], 7);
  }
});

test("a picture is decoded up to 4096 pixels a side, not one more", async () => {
  for (const [width, height, shown] of [[4096, 8, true], [8, 4096, true], [4097, 8, false], [8, 4097, false]]) {
    const p = page(async () => response(png(width, height)));
    p.run("new Notification('Alice', {icon: '/big.png'})");
    const [options] = await sent(p);
    assert.strictEqual(options.picture !== undefined, shown, `${width}×${height}`);
    assert.strictEqual(p.decoded.length, shown ? 1 : 0, `${width}×${height}`);
  }
});

// A JPEG's header: its frame's size, then (where a PNG's size would be) the
// size the fake engine decodes it at, as a photo's orientation may turn it.
function jpeg(width, height, decodedWidth, decodedHeight, mark = 9) {
  const bytes = new Uint8Array(40);
  bytes.set([0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08]);
  const view = new DataView(bytes.buffer);
  view.setUint16(7, height);
  view.setUint16(9, width);
  view.setUint32(16, decodedWidth);
  view.setUint32(20, decodedHeight);
  bytes[bytes.length - 1] = mark;
  return bytes;
}

test("a picture keeps the shape it is shown in: a PNG is decoded at the size sent, a JPEG whole, turned as it says", async () => {
  const cases = [
    [png(512, 128), { resizeWidth: 128, resizeHeight: 32 }, [128, 32]],
    [jpeg(512, 128, 512, 128), undefined, [128, 32]],
    [jpeg(512, 128, 128, 512), undefined, [32, 128]],  // a photo turned a quarter
  ];
  for (const [bytes, options, sentSize] of cases) {
    const p = page(async () => response(bytes));
    p.run("new Notification('Alice', {icon: '/photo'})");
    const [shown] = await sent(p);
    assert.deepEqual(p.decoded.map((d) => d.options && { resizeWidth: d.options.resizeWidth,
                                                          resizeHeight: d.options.resizeHeight }), [options]);
    assert.deepEqual([shown.picture.width, shown.picture.height], sentSize);
  }
});

// Notifications made one after the other, each with its icon: the value of
// each one's pixels (its picture's mark; a picture named by its key has the
// pixels last sent with that key), or null without a picture.
async function shownInTurn(p, icons) {
  const marks = [];
  p.keys ??= new Map();
  for (const icon of icons) {
    p.run("(i) => new Notification('x', {icon: i})")(icon);
    const picture = (await sent(p)).at(-1).picture;
    if (picture?.data !== undefined) p.keys.set(picture.key, Buffer.from(picture.data, "base64")[0]);
    marks.push(picture ? p.keys.get(picture.key) : null);
  }
  return marks;
}

test("a picture made once is not made again from the same bytes, whatever its address", async () => {
  const bodies = { "/a.png": png(64, 64, 0, 1), "/same-as-a.png": png(64, 64, 0, 1), "/b.png": png(64, 64, 0, 2) };
  const p = page(async (url) => {
    const path = new URL(url).pathname;
    if (path === "/gone.png") return response(png(64, 64, 0, 1), { status: 404 });
    return response(bodies[path]);
  });
  // b differs from a in its last byte alone; a gone one's body is a's.
  const marks = await shownInTurn(p, ["/a.png", "/same-as-a.png", "/b.png", "/a.png", "/gone.png", "/b.png"]);
  assert.deepEqual(marks, [1, 1, 2, 1, null, 2]);
  assert.deepEqual(p.decoded.map((b) => b.mark), [1, 2]);
  // Fetched each time all the same: whether it changed is the server's to say.
  assert.strictEqual(p.fetched.length, 6);
});

test("at most 16 pictures are kept, and 2 MiB of their bytes; the one used longest ago goes first", async () => {
  const small = page(async (url) => response(png(8, 8, 0, Number(new URL(url).pathname.slice(1)))));
  const icons = (marks) => marks.map((m) => "/" + m);
  const first = Array.from({ length: 16 }, (_, i) => i + 1);
  await shownInTurn(small, icons(first));
  // 1 used again; 17 then pushes out 2, the one used longest ago.
  await shownInTurn(small, icons([1, 17, 1, 2]));
  assert.deepEqual(small.decoded.map((b) => b.mark), [...first, 17, 2]);

  const MiB = 1024 * 1024;
  const large = page(async (url) => response(png(8, 8, 0.9 * MiB, Number(new URL(url).pathname.slice(1)))));
  // Three of 0.9 MiB do not fit: the first goes; the second, used again, stays.
  const marks = await shownInTurn(large, icons([1, 2, 3, 2, 1, 3]));
  assert.deepEqual(marks, [1, 2, 3, 2, 1, 3]);
  assert.deepEqual(large.decoded.map((b) => b.mark), [1, 2, 3, 1, 3]);
});

test("what is not a picture it may take goes without one, and the notification still goes", async () => {
  const cases = [
    ["file:///etc/passwd", async () => response(png(8, 8)), false],
    ["tessivo://localhost/icon.png", async () => response(png(8, 8)), false],
    ["/a.png", async () => { throw new TypeError("network"); }, true],
    ["/a.png", async () => response(png(8, 8), { status: 404 }), true],
    ["/a.png", async () => response(png(8, 8), { length: 2 * 1024 * 1024 }), true],      // announced too large
    ["/a.png", async () => response(png(8, 8, 1024 * 1024)), true],                     // too large when read
    ["/a.png", async () => response(png(5000, 10)), true],                              // too large decoded
    ["/a.svg", async () => response(new TextEncoder().encode("<svg xmlns='http://www.w3.org/2000/svg'/>")), true],
    ["/a.png", async () => { const r = response(png(8, 8)); Object.defineProperty(r, "url", { value: "file:///x" }); return r; }, true],
  ];
  for (const [icon, fetchImpl, fetches] of cases) {
    const p = page(fetchImpl);
    p.run("(i) => new Notification('x', {icon: i})")(icon);
    const [options] = await sent(p);
    assert.ok(options, icon);
    assert.strictEqual(options.picture, undefined, icon);
    assert.strictEqual(p.fetched.length, fetches ? 1 : 0, icon);
    assert.deepEqual(p.decoded, [], icon);
  }
});

test("at most four pictures are fetched at once, and a slow one is given up", async () => {
  const timers = [];
  const hanging = [];
  const p = page((url, init) => new Promise((resolve, reject) => {
    hanging.push(url);
    init.signal.addEventListener("abort", () => reject(new Error("aborted")));
  }));
  p.window.setTimeout = (f, ms) => { timers.push({ f, ms }); return timers.length; };
  p.window.clearTimeout = () => {};
  for (let i = 0; i < 6; i++) p.run("(i) => new Notification('x' + i, {icon: '/slow/' + i})")(i);
  await sent(p);
  assert.strictEqual(hanging.length, 4);
  assert.ok(timers.every((t) => t.ms === 2000));
  // Their time is up: each goes without its picture, and the next ones are fetched.
  for (const t of timers.splice(0)) t.f();
  let options = await sent(p);
  assert.strictEqual(options.length, 4);
  assert.strictEqual(hanging.length, 6);
  for (const t of timers.splice(0)) t.f();
  options = await sent(p);
  assert.strictEqual(options.length, 6);
  assert.ok(options.every((o) => o.picture === undefined));
});

test("a picture the program has shown is named by its key; one it no longer keeps is sent again", async () => {
  let forgotten = false;
  // As the bridge passes them on: as they were when the call was made.
  const pictures = [];
  const p = page(async (url) => response(png(8, 8, 0, new URL(url).pathname === "/a.png" ? 1 : 2)), {
    ...ANSWERS,
    "plugin:notification|show": ({ options }) => {
      pictures.push(JSON.parse(JSON.stringify(options.picture)));
      return forgotten && options.picture.data === undefined ? Promise.reject("picture not kept") : Promise.resolve(1);
    },
  });
  const shows = () => pictures;
  const marks = await shownInTurn(p, ["/a.png", "/a.png", "/b.png", "/a.png"]);
  assert.deepEqual(marks, [1, 1, 2, 1]);
  const [a, again, b, third] = shows();
  assert.strictEqual(typeof a.key, "number");
  assert.deepEqual({ ...again }, { key: a.key });
  assert.notStrictEqual(b.key, a.key);
  assert.strictEqual(b.data.length > 0, true);
  assert.deepEqual({ ...third }, { key: a.key });

  // The program has let it go: named, refused, then sent whole once more,
  // and named again after that.
  forgotten = true;
  await shownInTurn(p, ["/a.png"]);
  const [named, whole] = shows().slice(4);
  assert.deepEqual({ ...named }, { key: a.key });
  assert.deepEqual({ ...whole }, { ...a });
  forgotten = false;
  await shownInTurn(p, ["/a.png"]);
  assert.deepEqual({ ...shows().at(-1) }, { key: a.key });
  assert.strictEqual(shows().length, 7);
});
