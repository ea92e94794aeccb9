"""A realistic page of the service for start-up benchmarks: a few hundred KiB
of HTML, CSS and script, a web font and images, reporting its own first
contentful paint. Generated, deterministic, the same for every contender."""

import os
import random
import struct
import zlib

WORDS = ("tessivo service équipe projet réunion message tâche calendrier document client facture rapport "
         "semaine priorité échéance partage commentaire fichier dossier compte réglage notification").split()

FCP_REPORTER = """<script>
  // The page's first contentful paint, as a wall-clock time.
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (entry) {
      if (entry.name !== "first-contentful-paint") return;
      fetch("/__report", { method: "POST", body: JSON.stringify({
        kind: "fcp", fcp: performance.timeOrigin + entry.startTime, timeOrigin: performance.timeOrigin }) });
    });
  }).observe({ type: "paint", buffered: true });
</script>"""


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def png(width, height, seed):
    rng = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def with_text(image, text):
    """A PNG with the same pixels and bytes of its own: a tEXt chunk holding
    `text` after its header."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header_end = 8 + 8 + 13 + 4  # the signature, then IHDR's length, kind, data and CRC
    return image[:header_end] + chunk(b"tEXt", b"Comment\0" + text.encode()) + image[header_end:]


def noisy_png(side, size, seed=64):
    """A side × side PNG of about `size` bytes: a gradient with a share of
    its pixels random, that share found by bisection (compressed noise keeps
    its size, the gradient costs next to nothing)."""
    def encode(share):
        rng = random.Random(seed)
        rows = bytearray()
        for y in range(side):
            rows.append(0)
            for x in range(side):
                base = (x + y) * 255 // (2 * side)
                if rng.random() < share:
                    rows += bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256)))
                else:
                    rows += bytes((base, 255 - base, base // 2))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))

    low, high = 0.0, 1.0
    image = b""
    for _ in range(16):
        image = encode((low + high) / 2)
        if abs(len(image) - size) <= size // 100:
            break
        if len(image) < size:
            low = (low + high) / 2
        else:
            high = (low + high) / 2
    return image


def write(folder):
    rng = random.Random(2026)
    os.makedirs(folder, exist_ok=True)
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    with open(font, "rb") as f, open(os.path.join(folder, "app.ttf"), "wb") as out:
        out.write(f.read())
    css = ["@font-face { font-family: App; src: url(/app.ttf); font-display: swap; }",
           "body { margin: 0; font: 15px/1.5 App, sans-serif; color: #10241a; background: #fbfaf6; }",
           "header { background: #0a3a22; color: #fff; padding: 12px 24px; }",
           "main { display: grid; grid-template-columns: 240px 1fr; gap: 24px; padding: 24px; }"]
    for i in range(1800):
        css.append(f".c{i} {{ margin: {i % 7}px; padding: {i % 5}px {i % 9}px; color: #{(i * 7919) % 0xFFFFFF:06x};"
                   f" border-radius: {i % 4}px; }}")
    with open(os.path.join(folder, "app.css"), "w") as f:
        f.write("\n".join(css))
    js = ["'use strict';", "var App = {};"]
    for i in range(900):
        js.append(f"App.f{i} = function (items) {{ return items.filter(function (x) {{ return x % {i % 13 + 2} === 0; }})"
                  f".map(function (x) {{ return x * {i}; }}).reduce(function (a, b) {{ return a + b; }}, {i}); }};")
    js.append("document.addEventListener('DOMContentLoaded', function () { "
              "var total = 0; for (var i = 0; i < 200; i++) total += App['f' + i]([1, 2, 3, 4, 5, 6]); "
              "document.getElementById('total').textContent = total; });")
    with open(os.path.join(folder, "app.js"), "w") as f:
        f.write("\n".join(js))
    for i in range(6):
        with open(os.path.join(folder, f"image{i}.png"), "wb") as f:
            f.write(png(120, 80, i))
    body = []
    for i in range(220):
        image = '<img src="/image%d.png" width="120" height="80" alt="">' % (i % 6) if i % 20 == 0 else ""
        body.append(f"<article class='c{i}'><h3>{sentence(rng, 5)}</h3><p>{sentence(rng, 40)}</p>{image}</article>")
    nav = "".join(f"<li><a href='/section/{i}'>{sentence(rng, 2)}</a></li>" for i in range(60))
    html = (f"<!doctype html><html lang='fr'><head><meta charset='utf-8'><title>Tessivo</title>{FCP_REPORTER}"
            "<link rel='stylesheet' href='/app.css'><script src='/app.js' defer></script></head><body>"
            "<header><h1>Tessivo</h1><span id='total'></span></header>"
            f"<main><nav><ul>{nav}</ul></nav><section>{''.join(body)}</section></main></body></html>")
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(html)
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))
