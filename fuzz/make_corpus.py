#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under fuzz/corpus/<target>/.

The address seeds come from the web-platform-tests data in the
repository (tests/data/wpt/url); the others are the unit tests' own
cases, written out here. Each seed is named by the SHA-1 of its bytes, as
libFuzzer names what it adds, so running this again changes nothing that
is already there. Usage: fuzz/make_corpus.py [conformance-dir]
"""
import hashlib
import json
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"
CONFORMANCE = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "tests" / "data" / "wpt" / "url"


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        data = seed.encode("utf-8", "surrogatepass") if isinstance(seed, str) else seed
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def url_seeds():
    entries = json.loads((CONFORMANCE / "urltestdata.json").read_text(encoding="utf-8"))
    seeds = {e["input"] for e in entries if isinstance(e, dict) and "input" in e}
    seeds |= {e["base"] for e in entries if isinstance(e, dict) and e.get("base")}
    return sorted(seeds)


def url_pattern_seeds():
    entries = json.loads((CONFORMANCE / "urlpatterntestdata.json").read_text(encoding="utf-8"))
    seeds = set()
    for entry in entries:
        pattern = entry.get("pattern", [])
        inputs = entry.get("inputs", [])
        seeds.add(compact({"pattern": pattern, "inputs": inputs}))
        # The plain form, for constructor strings matched against text.
        if pattern and isinstance(pattern[0], str) and inputs and isinstance(inputs[0], str):
            parts = [pattern[0], inputs[0]]
            if len(pattern) > 1 and isinstance(pattern[1], str):
                parts.append(pattern[1])
            seeds.add("\n".join(parts))
    return sorted(seeds)


LAUNCH_SEEDS = [
    b"",
    b"/home/user\x00\x00/usr/bin/tessivo",
    b"/home/user\x00\x00/usr/bin/tessivo\x00--flag\x00https://service.localhost/a?b=c",
    "/home/\u00e9t\u00e9\x00\x00tessivo\x00caf\u00e9 \u2603 \U0001f600".encode(),
    b"/tmp\x00\x00tessivo\x00\x00\x00last",
    b"no pair here",
    b"/tmp\x00\x00bad \xff byte",
    b"/tmp\x00\x00\xed\xa0\x80 surrogate",
    b"/tmp\x00\x00\xc0\xaf overlong\x00\xf4\x90\x80\x80 too high",
    b"dir\x01arg one\x02arg\xfftwo\x02",
    b"/tmp\x00\x00tessivo\x00\x1factivation-token=gnome-shell/Tessivo/1234-5-host_TIME42",
    b"/tmp\x00\x00tessivo\x00\x1factivation-token=" + b"a" * 257,
    b"/tmp\x00\x00tessivo\x00\x1factivation-token=a\x00\x1factivation-token=tab\there",
]

OPTION_SEEDS = [
    "{}",
    '{"title":"Bonjour","body":null,"unknown":[1,2]}',
    '{"id":-2147483648}',
    '{"id":2147483647}',
    '{"id":2147483648}',
    '{"id":1.5}',
    '{"id":"7"}',
    '{"title":5}',
    '{"silent":null}',
    '{"inboxLines":["a",2]}',
    '{"extra":{"deep":{"x":[1,{"y":null}]}}}',
    '{"when":-9223372036854775808}',
    '{"when":1.25}',
    '{"attachments":[{"id":"a","url":"https://x.example/a.png"}]}',
    '{"attachments":[{"id":"a","url":"/relative"}]}',
    '{"schedule":{"at":{"date":"2026-12-17T09:30:00.000Z","repeating":false,"allowWhileIdle":false}}}',
    '{"schedule":{"at":{"date":"2026-12-17"}}}',
    '{"schedule":{"at":{"date":"2026-13-01T00:00Z"}}}',
    '{"schedule":{"interval":{"interval":{"hour":1,"minute":30},"allowWhileIdle":true}}}',
    '{"schedule":{"every":{"interval":"twoWeeks","count":2,"allowWhileIdle":false}}}',
    '{"schedule":{"at":{"date":"2026-12-17"},"every":{"interval":"day","count":1}}}',
    '{"id":5,"title":"R\u00e9union","silent":true,"actionTypeId":"invite",'
    '"schedule":{"every":{"interval":"day","count":2}},'
    '"attachments":[{"url":"https://x.example/a.png","id":"img"}],'
    '"extra":{"z":1,"a":{"y":true,"b":null}},"inboxLines":["l1"]}',
    '[{"id":"invite","actions":[{"id":"yes","title":"Accepter"},'
    '{"id":"no","title":"Refuser","destructive":true}]},{"id":"empty"}]',
    '[{"id":"ok"},{"id":"x","actions":[{"id":"a"}]}]',
    '[{"id":1,"other":"x"},[2]]',
    '[[1,2]]',
    '{"notifications":[{"id":"1"}]}',
]


def mo(entries, big_endian=False):
    """A compiled catalogue as msgfmt lays it out (without the hash table)."""
    order = ">" if big_endian else "<"
    n = len(entries)
    start = 28 + 16 * n
    texts = b""
    originals, translations = [], []
    for original, _ in entries:
        originals.append((len(original), start + len(texts)))
        texts += original + b"\0"
    for _, translation in entries:
        translations.append((len(translation), start + len(texts)))
        texts += translation + b"\0"
    header = struct.pack(order + "7I", 0x950412DE, 0, n, 28, 28 + 8 * n, 0, start)
    tables = b"".join(struct.pack(order + "2I", *pair) for pair in originals + translations)
    return header + tables + texts


def catalogue_seeds():
    header = (b"Project-Id-Version: tessivo\nLanguage: fr\n"
              b"Content-Type: text/plain; charset=UTF-8\n")
    texts = [(b"", header), (b"File", b"Fichier"), (b"Quit {0}", b"Quitter {0}"),
             (b"{0} of {1}", b"{0} sur {1}"), (b"Edit", "\u00c9dition".encode())]
    shared = bytearray(mo(texts[1:3]))
    # The second translation pointing at the first one's bytes.
    shared[28 + 24:28 + 32] = shared[28 + 16:28 + 24]
    return [mo(texts), mo(texts, big_endian=True), mo([]), bytes(shared), mo(texts)[:40]]


WINDOW_STATE_SEEDS = [
    "width=1280\nheight=900\nmaximized=false\nzoom=1.00\n",
    "width=1500\nheight=1000\nmaximized=true\nx=40\ny=-20\nzoom=1.25\n",
    "width=10\nheight=20\ncolour=blue\n",
    "width=4000\nheight=3000\nx=5000\ny=100\nzoom=9\n",
    "width=1200\nheight=800\nx=1920\ny=1050\n",
    "width=1280\nheight=0\n",
    "width=1280\nheight=800\nx=3\n",
    "width=1280\nheight=800\nzoom=nan\n",
]


def bridge_seeds():
    service = "https://service.localhost"

    def invoke(command, args, page="p1", href=service + "/", origin=service, call_id=1):
        call = compact({"id": call_id, "cmd": "plugin:notification|" + command, "args": args})
        return "\n".join(["invoke", page, href, origin, call])

    listen = "listen\np1"
    action_types = [{"id": "invite", "actions": [{"id": "yes", "title": "Oui"}, {"id": "no", "title": "Non"}]}]
    single = [
        invoke("notify", {"options": {"title": "Bonjour"}}),
        invoke("is_permission_granted", {}),
        invoke("request_permission", {}),
        invoke("remove_active", {"notifications": [{"id": 1}, [2]]}),
        invoke("notify", {"options": {"silent": None}}),
        invoke("notify", {}, href="tessivo://localhost/index.html", origin="tessivo://localhost"),
        invoke("notify", {}, origin="null"),
        invoke("notify", {}, href="https://other.localhost/", origin="https://other.localhost"),
        listen,
        'invoke\np\nh\no\n{"id":1.5,"cmd":"k"}',
        "invoke\n",
        "listen\n",
        "[]",
        "",
    ]
    # Sequences, one message after another at 0x00: listeners, a
    # notification the desktop answers, then the events.
    sequences = [
        [invoke("register_action_types", {"types": action_types}),
         invoke("register_listener", {"event": "actionPerformed", "handler": "__CHANNEL__:3"}),
         invoke("notify", {"options": {"id": 12, "title": "R\u00e9union", "actionTypeId": "invite"}}),
         listen],
        [listen,
         invoke("register_listener", {"event": "actionPerformed", "handler": "__CHANNEL__:1"}),
         invoke("notify", {"options": {}}),
         invoke("remove_listener", {"event": "actionPerformed", "channelId": 1}),
         listen, listen],
    ]
    return single + ["\x00".join(messages) for messages in sequences]


def main():
    write("fuzz_url", url_seeds())
    write("fuzz_url_pattern", url_pattern_seeds())
    write("fuzz_launch_message", LAUNCH_SEEDS)
    write("fuzz_notification_options", OPTION_SEEDS)
    write("fuzz_bridge_message", bridge_seeds())
    write("fuzz_catalogue", catalogue_seeds())
    write("fuzz_window_state", WINDOW_STATE_SEEDS)


if __name__ == "__main__":
    main()
