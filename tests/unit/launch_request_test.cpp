// What a launch's arguments make the program do: an address from the
// desktop never gains more than the same address clicked in the page.
#include "src/launch_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessivo {
namespace {

const url::Url kService = *url::Url::parse("https://service.example:8443");
const NavigationPolicy kPolicy("service.example");

std::string href(const std::optional<url::Url>& address) { return address ? address->href() : ""; }

struct Case {
  const char* argument;
  const char* open;      // "" when none
  const char* hand_off;  // "" when none
};

TEST(LaunchRequest, EachArgumentOpensInTheWindowLeavesOrIsIgnored) {
  const Case cases[] = {
      {"https://service.example/factures/2026?x=1#top", "https://service.example/factures/2026?x=1#top", ""},
      {"https://service.example:8443/a", "https://service.example:8443/a", ""},
      // Plain http comes in secure.
      {"http://service.example/a?b", "https://service.example/a?b", ""},
      {"HTTPS://SERVICE.EXAMPLE/x", "https://service.example/x", ""},
      // Another site, a mail, a call: as a link in the page.
      {"https://elsewhere.example/", "", "https://elsewhere.example/"},
      {"https://service.example.evil.example/", "", "https://service.example.evil.example/"},
      {"mailto:someone@example.com", "", "mailto:someone@example.com"},
      {"tel:+33123456789", "", "tel:+33123456789"},
      // The sign-in with Google leaves the window, as a click on it does.
      {"https://service.example/api/google/connect?x", "", "https://service.example/api/google/connect?x"},
      {"https://service.example/api/google/%63onnect", "", "https://service.example/api/google/%63onnect"},
      // Nothing a click could not reach either.
      {"javascript:alert(1)", "", ""},
      {"data:text/html,<script>alert(1)</script>", "", ""},
      {"file:///etc/passwd", "", ""},
      {"file://service.example/etc/passwd", "", ""},
      {"wss://service.example/socket", "", ""},
      {"ftp://service.example/", "", ""},
      {"/home/user/report.pdf", "", ""},
      {"report.pdf", "", ""},
      {"not an address", "", ""},
      {"", "", ""},
      {"--unknown", "", ""},
      // The program's own scheme names a page of the service, never itself.
      {"tessivo://factures/2026?x=1", "https://service.example:8443/factures/2026?x=1", ""},
      {"tessivo://factures/2026?x=1#ligne-3", "https://service.example:8443/factures/2026?x=1#ligne-3", ""},
      {"tessivo:factures", "https://service.example:8443/factures", ""},
      {"tessivo://", "https://service.example:8443/", ""},
      {"tessivo:", "https://service.example:8443/", ""},
      {"tessivo://localhost/x", "https://service.example:8443/localhost/x", ""},
      {"TESSIVO://localhost/offline", "https://service.example:8443/localhost/offline", ""},
      // Ways out of the path that a parser might take: all stay on the service.
      {"tessivo:////evil.example/x", "https://service.example:8443/evil.example/x", ""},
      {"tessivo:/\\evil.example/x", "https://service.example:8443/evil.example/x", ""},
      {"tessivo:/\t/evil.example/x", "https://service.example:8443/evil.example/x", ""},
      {"tessivo://a/../../..//evil.example", "https://service.example:8443/a//evil.example", ""},
      {"tessivo://%2F%2Fevil.example/", "https://service.example:8443/%2F%2Fevil.example/", ""},
      // A tessivo: link never opens the Google connection in the window,
      // however it is written.
      {"tessivo://api/google/connect", "", ""},
      {"tessivo://api/google/connect?next=/", "", ""},
      {"tessivo:api/google/connect", "", ""},
      {"tessivo://api/google/%63onnect", "", ""},
      {"tessivo://%61pi/google/connect", "", ""},
      {"tessivo:x/../api/google/connect", "", ""},
      {"tessivo://x/../api/google/connect", "https://service.example:8443/x/api/google/connect", ""},
      {"tessivo://api/google/x/%2e%2e/connect", "", ""},
      {"tessivo://api/google/conn", "https://service.example:8443/api/google/conn", ""},
      // What the rewrite would drop silently is refused.
      {"tessivo://user:secret@factures/", "", ""},
      {"tessivo://factures:99/", "", ""},
  };
  for (const auto& c : cases) {
    const auto request = read_launch({c.argument}, kPolicy, kService);
    EXPECT_EQ(href(request.open), c.open) << c.argument;
    EXPECT_EQ(request.hand_off.empty() ? "" : request.hand_off.front().href(), std::string(c.hand_off)) << c.argument;
    const bool ignored = !*c.open && !*c.hand_off;
    EXPECT_EQ(request.ignored.size(), ignored ? 1u : 0u) << c.argument;
    EXPECT_FALSE(request.hidden) << c.argument;
  }
}

TEST(LaunchRequest, TheHiddenOptionTheFirstServiceAddressAndAFewHandOffs) {
  const auto request = read_launch({"--hidden", "https://service.example/a", "tessivo://b", "https://one.example/",
                                    "https://two.example/", "https://three.example/", "https://four.example/",
                                    "https://five.example/"},
                                   kPolicy, kService);
  EXPECT_TRUE(request.hidden);
  EXPECT_EQ(href(request.open), "https://service.example/a");
  EXPECT_EQ(request.hand_off.size(), kMaxHandOffs);
  EXPECT_EQ(request.hand_off.back().href(), "https://four.example/");
  ASSERT_EQ(request.ignored.size(), 2u);  // the second page of the service, the fifth site
  EXPECT_TRUE(read_launch({}, kPolicy, kService).ignored.empty());
  EXPECT_FALSE(read_launch({}, kPolicy, kService).open);
}

// A launch that this program's own hand-off started (its default
// application for a scheme runs this program, under any name) opens pages
// of the service as any other, but hands nothing on: the address would
// come straight back.
TEST(LaunchRequest, ALaunchFromTheProgramsOwnHandOffHandsNothingOn) {
  const auto request = read_launch({"https://elsewhere.example/", "mailto:a@example.com", "tessivo://factures"},
                                   kPolicy, kService, {.handed_off = true});
  EXPECT_TRUE(request.hand_off.empty());
  EXPECT_TRUE(request.hands_on);
  EXPECT_EQ(href(request.open), "https://service.example:8443/factures");
  ASSERT_EQ(request.ignored.size(), 2u);
  EXPECT_NE(request.ignored[0].find("not handed on again"), std::string::npos) << request.ignored[0];
  // It leaves the window where it is, as a launch that hands on does.
  const auto only_out = read_launch({"https://elsewhere.example/"}, kPolicy, kService, {.handed_off = true});
  EXPECT_FALSE(second_launch_steps(only_out, false).bring_forward);
}

// A wrapper script that runs this program carries no mark: the running
// instance knows the address it handed on a moment ago when it comes back,
// once for each time it handed it, and only for a while.
TEST(LaunchRequest, AnAddressHandedOnThatComesBackIsNotHandedOnAgain) {
  using Clock = shell::RecentHandOffs::Clock;
  const Clock::time_point t0{};
  shell::RecentHandOffs recent;
  recent.handed("https://elsewhere.example/a?b#c", t0);
  recent.handed("mailto:a@example.com", t0);
  Clock::time_point now = t0 + std::chrono::seconds(2);
  const LaunchOrigin origin{.came_back = [&](std::string_view address) { return recent.came_back(address, now); }};
  // Written otherwise but the same address, as the URL standard writes it.
  auto request = read_launch({"HTTPS://ELSEWHERE.example/a?b#c", "https://elsewhere.example/other"}, kPolicy,
                             kService, origin);
  ASSERT_EQ(request.hand_off.size(), 1u);
  EXPECT_EQ(request.hand_off[0].href(), "https://elsewhere.example/other");
  ASSERT_EQ(request.ignored.size(), 1u);
  EXPECT_NE(request.ignored[0].find("not handed on again"), std::string::npos) << request.ignored[0];
  // Once: the same address clicked again later elsewhere goes on.
  EXPECT_EQ(read_launch({"https://elsewhere.example/a?b#c"}, kPolicy, kService, origin).hand_off.size(), 1u);
  // Past the time it is kept.
  now = t0 + shell::RecentHandOffs::kKeptFor + std::chrono::seconds(1);
  EXPECT_EQ(read_launch({"mailto:a@example.com"}, kPolicy, kService, origin).hand_off.size(), 1u);
  // A flood of hand-offs keeps the newest.
  for (std::size_t i = 0; i < shell::RecentHandOffs::kKept + 1; ++i)
    recent.handed("https://elsewhere.example/" + std::to_string(i), now);
  EXPECT_FALSE(recent.came_back("https://elsewhere.example/0", now));
  EXPECT_TRUE(recent.came_back("https://elsewhere.example/1", now));
}

// However many launches come, they open a few addresses, then one now and
// then: a page of the browser that clicks tessivo: links in a loop, or a
// process that launches the program in one, opens the first few.
TEST(LaunchRequest, LaunchesShareABudgetOfAddresses) {
  using namespace std::chrono_literals;
  LaunchBudget budget;
  const auto t0 = LaunchBudget::Clock::time_point{} + 1000s;
  // Two launches, each with a page and four addresses to hand on: the
  // first whole, the second its page alone.
  const std::vector<std::string> many = {"tessivo://a", "mailto:1@x.example", "mailto:2@x.example",
                                         "mailto:3@x.example", "mailto:4@x.example"};
  auto first = read_launch(many, kPolicy, kService);
  budget.spend(first, t0);
  EXPECT_EQ(href(first.open), "https://service.example:8443/a");
  EXPECT_EQ(first.hand_off.size(), 4u);
  EXPECT_TRUE(first.ignored.empty());
  auto second = read_launch(many, kPolicy, kService);
  budget.spend(second, t0);
  EXPECT_EQ(href(second.open), "https://service.example:8443/a");
  EXPECT_TRUE(second.hand_off.empty());
  ASSERT_EQ(second.ignored.size(), 4u);
  EXPECT_NE(second.ignored[0].find("\"mailto:1@x.example\": too many addresses from launches"), std::string::npos)
      << second.ignored[0];
  // (seconds after t0, what the launch asks, whether it is carried out)
  const struct {
    int at;
    const char* argument;
    bool carried_out;
  } later[] = {
      {0, "tessivo://b", false},       {1, "mailto:5@x.example", false}, {2, "mailto:6@x.example", true},
      {3, "tessivo://c", false},       {4, "tessivo://d", true},         {5, "mailto:7@x.example", false},
      {60, "mailto:8@x.example", true}, {60, "tessivo://e", true},       {60, "tessivo://f", true},
      {60, "tessivo://g", true},       {60, "tessivo://h", true},        {60, "tessivo://i", true},
      {60, "tessivo://j", false},
  };
  for (const auto& c : later) {
    auto request = read_launch({c.argument}, kPolicy, kService);
    budget.spend(request, t0 + std::chrono::seconds(c.at));
    EXPECT_EQ(request.open.has_value() || !request.hand_off.empty(), c.carried_out) << c.argument << " at +" << c.at;
    EXPECT_EQ(request.ignored.size(), c.carried_out ? 0u : 1u) << c.argument;
  }
}

// What the running window does for a later launch.
TEST(LaunchRequest, ASecondLaunchBringsTheWindowForwardUnlessItOnlyLeavesOrHides) {
  const struct {
    std::vector<std::string> arguments;
    bool token;
    bool load, bring_forward, ask_attention;
  } cases[] = {
      {{}, true, false, true, false},
      {{}, false, false, true, true},
      {{"tessivo://a"}, true, true, true, false},
      {{"tessivo://a"}, false, true, true, true},
      {{"https://elsewhere.example/"}, true, false, false, false},
      {{"https://elsewhere.example/", "tessivo://a"}, false, true, true, true},
      {{"--hidden"}, false, false, false, false},
      {{"--hidden", "tessivo://a"}, true, true, true, false},
      {{"javascript:alert(1)"}, true, false, true, false},
  };
  for (const auto& c : cases) {
    const auto steps = second_launch_steps(read_launch(c.arguments, kPolicy, kService), c.token);
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(steps.load, c.load) << what;
    EXPECT_EQ(steps.bring_forward, c.bring_forward) << what;
    EXPECT_EQ(steps.ask_attention, c.ask_attention) << what;
  }
}

// The line goes to a terminal or a journal: nothing in it may drive one.
TEST(LaunchRequest, AnIgnoredArgumentIsOneHarmlessLine) {
  const std::string hostile = "\x1b]0;owned\x07\nline two \"quoted\" " + std::string(5000, 'x');
  const auto request = read_launch({hostile}, kPolicy, kService);
  ASSERT_EQ(request.ignored.size(), 1u);
  const std::string& line = request.ignored.front();
  for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  EXPECT_NE(line.find("\\x1b]0;owned\\x07\\x0aline two \\x22quoted\\x22"), std::string::npos) << line;
  EXPECT_LT(line.size(), 400u);
}

// What reaches a terminal or a journal of an argument: nothing that could
// drive the one or hide in the other.
TEST(LaunchRequest, ArgumentsAsALogLineShowsThem) {
  const struct {
    std::string argument;
    std::string shown;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      // C0 controls, DEL, the quote and the backslash.
      {"\x1b[2J\x07\n\t", "\"\\x1b[2J\\x07\\x0a\\x09\""},
      {"\x7f", "\"\\x7f\""},
      {"a\"b\\c", "\"a\\x22b\\x5cc\""},
      // C1 controls: CSI written in UTF-8, and as a raw 8-bit byte.
      {"\xc2\x9b" "31m", "\"\\xc2\\x9b31m\""},
      {"\x9b" "31m", "\"\\x9b31m\""},
      // Format characters: a right-to-left override, a zero-width space,
      // a byte-order mark; line and paragraph separators.
      {"abc\xe2\x80\xae" "fdp.exe", "\"abc\\xe2\\x80\\xaefdp.exe\""},
      {"a\xe2\x80\x8b" "b\xef\xbb\xbf", "\"a\\xe2\\x80\\x8bb\\xef\\xbb\\xbf\""},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "\"a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9\""},
      // Not UTF-8: overlong forms, encoded surrogates, stray bytes, a cut sequence.
      {"\xc0\xaf", "\"\\xc0\\xaf\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xe6\x97", "\"\\xe6\\x97\""},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_argument(c.argument), c.shown) << c.argument;

  // A long one is cut between characters, never inside one.
  const std::string long_one = std::string(kShownArgumentBytes - 1, 'x') + "\xc3\xa9" + "tail";
  EXPECT_EQ(printable_argument(long_one), "\"" + std::string(kShownArgumentBytes - 1, 'x') + "\xe2\x80\xa6\"");
  const std::string exact = std::string(kShownArgumentBytes - 2, 'x') + "\xc3\xa9";
  EXPECT_EQ(printable_argument(exact), "\"" + exact + "\"");
}

}  // namespace
}  // namespace tessivo
