// The page's standard notification interface, replaced: a Notification is
// an EventTarget with the standard's attributes, events and close(),
// raised on the desktop through the notification facility, and its icon
// (or image) reaches the desktop as pixels read here, in the page's own
// context. Notification.requestPermission() and Notification.permission
// answer as the program does.
(function () {
  "use strict";
  var internals = window.__TESSIVO_INTERNALS__;
  var invoke = internals.invoke;
  var permissionSettable = false;
  var permissionValue = "default";

  function isPermissionGranted() {
    if (permissionValue !== "default") return Promise.resolve(permissionValue === "granted");
    return __TEMPLATE_windows__ ? Promise.resolve(null) : invoke("plugin:notification|is_permission_granted", {});
  }

  function setNotificationPermission(value) {
    permissionSettable = true;
    try {
      window.Notification.permission = value;
    } finally {
      permissionSettable = false;
    }
  }

  // The legacy callback hears the answer too; a refusal stays the
  // promise's alone.
  function requestPermission(callback) {
    return invoke("plugin:notification|request_permission", {}).then(function (permission) {
      setNotificationPermission(permission === "prompt" || permission === "prompt-with-rationale" ? "default"
                                                                                                 : permission);
      if (typeof callback === "function") {
        try {
          callback(window.Notification.permission);
        } catch (error) {
          setTimeout(function () { throw error; });
        }
      }
      return permission;
    });
  }

  // ---------------------------------------------------------------------
  // Pictures: fetched as the page fetches (its cookies, its content
  // security policy), from the web, data: or blob: addresses only; at most
  // MAX_BYTES of a raster format whose size is read from its header before
  // anything is decoded, at most MAX_DECODED a side, scaled down to
  // MAX_SIDE; at most MAX_FETCHES at once, and TIMEOUT for the whole. A
  // picture that fails is left out: the notification goes without it.
  // Desktops draw a notification's picture at 32 to 64 points, twice that
  // on a doubled screen; every further pixel only costs time on the way.
  var MAX_BYTES = 1024 * 1024;
  var MAX_DECODED = 4096;
  var MAX_SIDE = 128;
  var MAX_FETCHES = 4;
  var TIMEOUT = 2000;
  var PICTURE_SCHEMES = ["http:", "https:", "data:", "blob:"];
  var fetching = 0;
  var waiting = [];

  function turn() {
    return new Promise(function (resolve) {
      if (fetching < MAX_FETCHES) {
        fetching++;
        resolve();
      } else {
        waiting.push(resolve);
      }
    });
  }
  function done() {
    var next = waiting.shift();
    if (next) next();
    else fetching--;
  }

  // A raster image's width and height from its header, or null for any
  // other format (SVG among them: it may reach for other resources).
  function rasterSize(bytes) {
    var b = bytes;
    var view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47)
      return { width: view.getUint32(16), height: view.getUint32(20) };  // PNG's IHDR
    if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46)
      return { width: view.getUint16(6, true), height: view.getUint16(8, true) };  // GIF
    if (b.length >= 26 && b[0] === 0x42 && b[1] === 0x4d)
      return { width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true)) };  // BMP
    if (b.length >= 30 && b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b[8] === 0x57 &&
        b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) {  // WebP
      var chunk = String.fromCharCode(b[12], b[13], b[14], b[15]);
      if (chunk === "VP8X") return { width: 1 + (b[24] | (b[25] << 8) | (b[26] << 16)),
                                     height: 1 + (b[27] | (b[28] << 8) | (b[29] << 16)) };
      if (chunk === "VP8 ") return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
      if (chunk === "VP8L") {
        var bits = view.getUint32(21, true);
        return { width: (bits & 0x3fff) + 1, height: ((bits >> 14) & 0x3fff) + 1 };
      }
      return null;
    }
    if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {  // JPEG: the first frame header
      for (var i = 2; i + 9 < b.length;) {
        if (b[i] !== 0xff) return null;
        var marker = b[i + 1];
        if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
          return { width: view.getUint16(i + 7), height: view.getUint16(i + 5) };
        i += 2 + view.getUint16(i + 2);
      }
    }
    return null;
  }

  function readAtMost(response, limit) {
    var length = Number(response.headers.get("content-length"));
    if (length > limit) return Promise.reject(new Error("too large"));
    var reader = response.body.getReader();
    var chunks = [];
    var total = 0;
    function next() {
      return reader.read().then(function (part) {
        if (part.done) {
          var bytes = new Uint8Array(total);
          var at = 0;
          chunks.forEach(function (c) { bytes.set(c, at); at += c.length; });
          return bytes;
        }
        total += part.value.length;
        if (total > limit) {
          reader.cancel();
          throw new Error("too large");
        }
        chunks.push(part.value);
        return next();
      });
    }
    return next();
  }

  // Pictures already made, by the bytes they were made from: the same bytes
  // always make the same pixels, whatever their address and however the
  // server lets them be cached, and a conversation shows the same avatars
  // again and again. At most MAX_PREPARED of them, whose bytes come to at
  // most MAX_PREPARED_BYTES; the one used longest ago goes first.
  // Each has a key: once the program has shown a picture, it keeps it
  // under that key for this page (as many as here), and the page names it
  // instead of sending its pixels again.
  var MAX_PREPARED = 16;
  var MAX_PREPARED_BYTES = 2 * 1024 * 1024;
  var prepared = [];  // { bytes, picture }, the last used last
  var preparedBytes = 0;
  var nextKey = 1;
  var PICTURE_NOT_KEPT = "picture not kept";

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function preparedFor(bytes) {
    for (var i = 0; i < prepared.length; i++) {
      if (!sameBytes(prepared[i].bytes, bytes)) continue;
      var entry = prepared.splice(i, 1)[0];
      prepared.push(entry);
      return entry.picture;
    }
    return null;
  }

  function remember(bytes, picture) {
    // The same bytes may have been made twice at once.
    if (preparedFor(bytes)) return;
    prepared.push({ bytes: bytes, picture: picture });
    preparedBytes += bytes.length;
    while (prepared.length > MAX_PREPARED || preparedBytes > MAX_PREPARED_BYTES)
      preparedBytes -= prepared.shift().bytes.length;
  }

  function base64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // The size a picture is sent at: at most MAX_SIDE a side.
  function sentSize(size) {
    var scale = Math.min(1, MAX_SIDE / Math.max(size.width, size.height));
    return { width: Math.max(1, Math.round(size.width * scale)), height: Math.max(1, Math.round(size.height * scale)) };
  }

  function pixelsOf(bitmap) {
    var sent = sentSize(bitmap);
    var canvas = document.createElement("canvas");
    canvas.width = sent.width;
    canvas.height = sent.height;
    var context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0, sent.width, sent.height);
    var pixels = context.getImageData(0, 0, sent.width, sent.height).data;
    return { width: sent.width, height: sent.height, data: base64(new Uint8Array(pixels.buffer)), key: nextKey++,
             kept: false };
  }

  // PNG, GIF and BMP show as their header says: those are decoded straight
  // to the size sent, with no full-size copy to scale down afterwards. A
  // JPEG's or WebP's own orientation may turn it a quarter, which only the
  // decoded picture tells: those are decoded whole, then scaled.
  function decodeOptions(bytes, size) {
    var turns = (bytes[0] === 0xff && bytes[1] === 0xd8) || (bytes[0] === 0x52 && bytes[1] === 0x49);
    if (turns) return undefined;
    var sent = sentSize(size);
    return { resizeWidth: sent.width, resizeHeight: sent.height, resizeQuality: "high" };
  }

  function picture(address) {
    if (!address || PICTURE_SCHEMES.indexOf(new URL(address).protocol) < 0) return Promise.resolve(null);
    return turn().then(function () {
      var controller = new AbortController();
      var timer = setTimeout(function () { controller.abort(); }, TIMEOUT);
      return fetch(address, { signal: controller.signal, redirect: "follow" }).then(function (response) {
        // A redirect elsewhere than the web is no picture.
        if (!response.ok || (response.url && PICTURE_SCHEMES.indexOf(new URL(response.url).protocol) < 0))
          throw new Error("no picture");
        return readAtMost(response, MAX_BYTES);
      }).then(function (bytes) {
        var known = preparedFor(bytes);
        if (known) return known;
        var size = rasterSize(bytes);
        if (!size || !size.width || !size.height || size.width > MAX_DECODED || size.height > MAX_DECODED)
          throw new Error("not a picture");
        return createImageBitmap(new Blob([bytes]), decodeOptions(bytes, size)).then(function (bitmap) {
          var made = pixelsOf(bitmap);
          if (bitmap.close) bitmap.close();
          remember(bytes, made);
          return made;
        });
      }).catch(function () {
        return null;
      }).finally(function () {
        clearTimeout(timer);
        done();
      });
    });
  }

  // ---------------------------------------------------------------------
  // The standard's constructor and attributes.
  var notifications = new WeakMap();
  var HANDLERS = ["onclick", "onshow", "onerror", "onclose"];
  var DIRECTIONS = ["auto", "ltr", "rtl"];

  function address(value) {
    if (value === undefined || value === null) return "";
    try {
      return new URL(String(value), document.baseURI).href;
    } catch (error) {
      return "";
    }
  }

  function text(value) {
    return value === undefined ? "" : String(value);
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      var opts = options === undefined || options === null ? {} : options;
      // What pages of this program rely on: their options object gets the
      // title and is frozen.
      if (typeof opts === "object") {
        opts.title = title;
        Object.freeze(opts);
      }
      var dir = opts.dir === undefined ? "auto" : String(opts.dir);
      if (DIRECTIONS.indexOf(dir) < 0) throw new TypeError("The direction is not one of auto, ltr and rtl.");
      if (opts.actions !== undefined && opts.actions !== null && opts.actions.length > 0)
        throw new TypeError("Only a service worker's notifications have actions.");
      var state = {
        title: text(title),
        dir: dir,
        lang: text(opts.lang),
        body: text(opts.body),
        tag: text(opts.tag),
        image: address(opts.image),
        icon: address(opts.icon),
        badge: address(opts.badge),
        timestamp: opts.timestamp === undefined ? Date.now() : Math.max(0, Math.floor(Number(opts.timestamp)) || 0),
        renotify: !!opts.renotify,
        silent: opts.silent === undefined || opts.silent === null ? null : !!opts.silent,
        requireInteraction: !!opts.requireInteraction,
        data: opts.data === undefined ? null : structuredClone(opts.data),
        handlers: {},
        id: null,
        closing: false,
      };
      if (state.renotify && state.tag === "") throw new TypeError("A notification that renotifies needs a tag.");
      if (state.silent && opts.vibrate !== undefined) throw new TypeError("A silent notification does not vibrate.");
      notifications.set(this, state);

      var self = this;
      var handler = new internals.Channel(function (event) {
        if (event && typeof event.type === "string") self.dispatchEvent(new Event(event.type));
      });
      var sent = {
        title: title === undefined ? null : state.title,
        body: state.body,
        tag: state.tag,
        silent: state.silent === true,
        requireInteraction: state.requireInteraction,
        renotify: state.renotify,
      };
      function send(made) {
        var named = made && made.kept;
        if (made) sent.picture = named ? { key: made.key }
                                       : { key: made.key, width: made.width, height: made.height, data: made.data };
        // Not awaited by the page: a refusal is the page's unhandled
        // rejection, never an exception here.
        return invoke("plugin:notification|show", { options: sent, handler: handler }).then(function (id) {
          if (made) made.kept = true;
          state.id = id;
          if (state.closing) invoke("plugin:notification|close", { id: id });
        }, function (error) {
          // The program no longer keeps it (other pages' pictures pushed it
          // out): its pixels once more.
          if (!named || error !== PICTURE_NOT_KEPT) throw error;
          made.kept = false;
          return send(made);
        });
      }
      // Without a picture to fetch it goes at once, in the order the page
      // made it.
      var wanted = state.icon || state.image;
      if (wanted) picture(wanted).then(send);
      else send(null);
    }

    close() {
      var state = notifications.get(this);
      if (!state || state.closing) return;
      state.closing = true;
      if (state.id !== null) invoke("plugin:notification|close", { id: state.id });
    }

    static requestPermission(callback) {
      return requestPermission(callback);
    }

    static get maxActions() {
      return 8;
    }
  }

  ["title", "dir", "lang", "body", "tag", "image", "icon", "badge", "timestamp", "renotify", "silent",
   "requireInteraction", "data"].forEach(function (name) {
    Object.defineProperty(Notification.prototype, name, {
      enumerable: true,
      configurable: true,
      get: function () {
        var state = notifications.get(this);
        if (!state) throw new TypeError("Illegal invocation");
        return state[name];
      },
    });
  });

  HANDLERS.forEach(function (name) {
    var type = name.slice(2);
    Object.defineProperty(Notification.prototype, name, {
      enumerable: true,
      configurable: true,
      get: function () {
        var state = notifications.get(this);
        return state && state.handlers[type] ? state.handlers[type].callback : null;
      },
      set: function (callback) {
        var state = notifications.get(this);
        if (!state) throw new TypeError("Illegal invocation");
        var current = state.handlers[type];
        if (current) this.removeEventListener(type, current.listener);
        delete state.handlers[type];
        if (typeof callback !== "function") return;
        var target = this;
        var entry = { callback: callback, listener: function (event) { return callback.call(target, event); } };
        state.handlers[type] = entry;
        this.addEventListener(type, entry.listener);
      },
    });
  });

  Object.defineProperty(Notification.prototype, Symbol.toStringTag, { value: "Notification", configurable: true });
  Object.defineProperty(Notification, "permission", {
    enumerable: true,
    get: function () { return permissionValue; },
    set: function (value) {
      if (!permissionSettable) throw new Error("Readonly property");
      permissionValue = value;
    },
  });
  window.Notification = Notification;

  isPermissionGranted().then(function (response) {
    if (response === null) setNotificationPermission("default");
    else setNotificationPermission(response ? "granted" : "denied");
  });
})();
