"""A page that tries what a hostile page would: nothing gets through, and
nothing falls over. The suite prints each case with its outcome."""

import sys

from harness import SERVICE, EndToEnd, main

ACL = "Command {} not allowed by ACL"


class HostilePageTest(EndToEnd):
    time_limit = 240

    def test_a_hostile_page_gets_nothing_and_breaks_nothing(self):
        self.send_window_to("/__test/hostile.html")
        program = self.launch()
        self.desktop.find_window()
        results = self.service.wait_report("hostile", host=SERVICE, timeout=180)["results"]

        expected = {
            # Frames whose address the window refuses never load: no script of
            # theirs runs, and none has a bridge.
            "about-blank-frame": "none",
            "data-frame": "none",
            "blob-frame": "none",
            "frames-that-ran": [],
            "window-open": "no window",
            "forged-reply": {"ok": False, "error": ACL.format("plugin:opener|open_url")},
            "ten-mebibyte-argument": {"ok": True, "value": True},
            "ten-mebibyte-refused": {"ok": False, "error": ACL.format("plugin:opener|open_url")},
            "ten-thousand-calls": {"ok": True, "value": "10000 answered, 10000 true"},
            "malformed-messages": {"repliesToMalformed": 0, "afterwards": {"ok": True, "value": True}},
            "overwritten-globals": {"granted": {"ok": True, "value": True},
                                    "refused": {"ok": False, "error": ACL.format("plugin:opener|open_url")}},
        }
        width = max(map(len, expected))
        print("\nhostile page cases:", file=sys.stderr)
        for case, want in expected.items():
            got = results.get(case)
            print(f"  {case:<{width}}  {'as expected' if got == want else 'UNEXPECTED'}: {got}", file=sys.stderr)
        for case, want in expected.items():
            self.assertEqual(results.get(case), want, case)
        self.assertTrue(program.running())


if __name__ == "__main__":
    main()
