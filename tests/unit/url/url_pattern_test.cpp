// Hand-written tests of URL patterns for the program's own uses: an https
// origin with any path, query and fragment, and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/url/url_pattern.h"
#include "shell/url/url_pattern_testing.h"

namespace tessivo::url {
namespace {

TEST(UrlPattern, ServiceOriginWithAnyPath) {
  auto pattern = UrlPattern::compile("https://service.localhost/*");
  ASSERT_TRUE(pattern) << pattern.error().reason;
  // The defaults that make the pattern mean "this origin, any path": the
  // port is the default one, search and hash are wildcards.
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "service.localhost");
  EXPECT_EQ(pattern->port(), "");
  EXPECT_EQ(pattern->pathname(), "/*");
  EXPECT_EQ(pattern->search(), "*");
  EXPECT_EQ(pattern->hash(), "*");

  const std::pair<const char*, bool> cases[] = {
      {"https://service.localhost", true},
      {"https://service.localhost/", true},
      {"https://service.localhost/app/index.html", true},
      {"https://service.localhost/a/b?x=1&y=%20#section", true},
      {"https://service.localhost?#", true},
      {"https://SERVICE.localhost:443/upper/case", true},  // same origin once parsed
      {"https://service.localhost./", false},               // the trailing dot is another host
      {"https://user:pw@service.localhost/", true},         // credentials are not part of the pattern
      {"http://service.localhost/", false},
      {"wss://service.localhost/", false},
      {"https://sub.service.localhost/", false},
      {"https://other.localhost/", false},
      {"https://service.localhost.evil.example/", false},
      {"https://evil.example/service.localhost/", false},
      {"https://evil.example/?https://service.localhost/", false},
      {"https://service.localhost:8443/", false},
      {"https://service.localhost:80/", false},
      {"not an address", false},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(pattern->matches(address), expected) << address;
    if (auto u = Url::parse(address)) {
      EXPECT_EQ(pattern->matches(*u), expected) << address;
    }
  }
}

TEST(UrlPattern, ExplicitPortAndWildcards) {
  const struct {
    const char* pattern;
    const char* address;
    bool expected;
  } cases[] = {
      {"https://service.localhost:8443/*", "https://service.localhost:8443/x", true},
      {"https://service.localhost:8443/*", "https://service.localhost/x", false},
      {"https://*.service.localhost/*", "https://a.service.localhost/", true},
      {"https://*.service.localhost/*", "https://service.localhost/", false},
      {"https://{*.}?service.localhost/*", "https://service.localhost/", true},
      {"https://service.localhost/app/*", "https://service.localhost/app/x", true},
      {"https://service.localhost/app/*", "https://service.localhost/application", false},
      {"https://service.localhost/:section/:page", "https://service.localhost/a/b", true},
      {"https://service.localhost/:section/:page", "https://service.localhost/a/b/c", false},
      {"https://service.localhost/files/:name+", "https://service.localhost/files/a/b", true},
      {"https://service.localhost/files/:name*", "https://service.localhost/files", true},
      {"https://service.localhost/files/:name?", "https://service.localhost/files/", false},
      // After a wildcard, '?' is a modifier; the search needs escaping.
      {"https://service.localhost/*\\?tab=*", "https://service.localhost/x?tab=2", true},
      {"https://service.localhost/*\\?tab=*", "https://service.localhost/x?other=2", false},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error().reason;
    EXPECT_EQ(p->matches(c.address), c.expected) << c.pattern << " vs " << c.address;
  }
}

TEST(UrlPattern, GroupsAreCaptured) {
  auto p = UrlPattern::compile("https://service.localhost/:section/*");
  ASSERT_TRUE(p);
  auto r = p->exec("https://service.localhost/docs/a/b?q");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->pathname.groups.size(), 2u);
  EXPECT_EQ(r->pathname.groups[0].first, "section");
  EXPECT_EQ(r->pathname.groups[0].second, "docs");
  EXPECT_EQ(r->pathname.groups[1].first, "0");
  EXPECT_EQ(r->pathname.groups[1].second, "a/b");
}

TEST(UrlPattern, BadTextIsAnErrorValue) {
  for (const char* text : {"", "/relative/without/base", "https://{unclosed/*", "https://h/:", "https://h/:a/:a",
                           "https://bad host/*", "https://h:{x}8/*", "https://h:99999/*", "https://h/\\",
                           "https://h/(unclosed", "https://[::1/*"}) {
    auto p = UrlPattern::compile(text);
    EXPECT_FALSE(p) << text;
    if (!p) {
      EXPECT_FALSE(p.error().reason.empty()) << text;
    }
  }
}

TEST(UrlPattern, RegularExpressionGroupsAreReportedAsUnsupported) {
  auto p = UrlPattern::compile("https://h/:id(\\d+)");
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().unsupported);
  // A group that only spells out a wildcard is not a custom expression.
  EXPECT_TRUE(UrlPattern::compile("https://h/(.*)"));
}

TEST(UrlPattern, RelativeToBase) {
  auto p = UrlPattern::compile("../admin/*", "https://discussion.example/forum/?page=2");
  ASSERT_TRUE(p) << p.error().reason;
  EXPECT_TRUE(p->matches("https://discussion.example/admin/"));
  EXPECT_FALSE(p->matches("https://discussion.example/forum/admin/"));
}

// Patterns whose regular expression would backtrack badly must still match
// in time proportional to the input.
TEST(UrlPattern, MatchingTimeIsBounded) {
  auto p = UrlPattern::compile("https://h/*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p);
  auto q = UrlPattern::compile("https://h/:a?:b?:c?:d?:e?:f?/x");
  ASSERT_TRUE(q);
  const std::string address = "https://h/" + std::string(20000, 'a');
  const auto u = Url::parse(address);
  ASSERT_TRUE(u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p->matches(*u));
  EXPECT_FALSE(q->matches(*u));
  EXPECT_FALSE(p->exec(*u));
  // Far from both: linear takes milliseconds, backtracking would take ages.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// Past a few megabytes of matcher state (instructions x input length),
// matching switches to an engine whose memory does not grow with the
// input. Forcing that engine here keeps the test quick in sanitizer builds;
// the conformance data is run through it as well.
TEST(UrlPattern, LockstepEngineOnLongInput) {
  auto p = UrlPattern::compile("https://h/:first/{:second/}?*");
  ASSERT_TRUE(p);
  const std::string tail(1 << 16, 'z');
  detail::set_lockstep_threshold_for_testing(0);
  auto r = p->exec("https://h/x/" + tail + "?q");
  const bool no_second_segment = !p->exec("https://h/" + tail);  // ":first/" needs a second segment
  detail::set_lockstep_threshold_for_testing(std::size_t{1} << 24);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->pathname.groups.size(), 3u);
  EXPECT_EQ(r->pathname.groups[0].second, "x");
  EXPECT_EQ(r->pathname.groups[1].second, std::nullopt);  // {:second/}? needs a '/' after it
  EXPECT_EQ(r->pathname.groups[2].second, tail);
  EXPECT_TRUE(no_second_segment);
}

}  // namespace
}  // namespace tessivo::url
