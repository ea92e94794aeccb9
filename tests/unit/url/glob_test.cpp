// Label globs: '*' any run, '?' one character, the rest literal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/url/glob.h"

namespace tessivo::url {
namespace {

// Checks that a Glob accepts a label only as a whole, with case kept and '?' counted in code
// points rather than bytes. A table of pairs covers the meaning, and a second test covers the
// running time on patterns with many stars.
TEST(Glob, Matches) {
  // "a*bc" against "abcbc" shows why a star may have to grow: with an empty run, bc matches too
  // early and leaves "bc" over, so the star must take the first "bc" itself.
  const struct {
    const char* pattern;
    const char* label;
    bool expected;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "x", true},
      {"?", "", false},
      {"?", "x", true},
      {"?", "xy", false},
      {"?", "é", true},       // one code point, two bytes
      {"?", "€", true},       // three bytes
      {"??", "é", false},
      {"settings-*", "settings-", true},
      {"settings-*", "settings-audio", true},
      {"settings-*", "setting-audio", false},
      {"*-preview", "doc-preview", true},
      {"*-preview", "doc-preview2", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcx", false},
      {"a*bc", "abcbc", true},
      {"*ab", "aab", true},
      {"a*a", "a", false},
      {"a*?", "a", false},
      {"a*?", "ab", true},
      {"?*?", "é€", true},
      {"win-??", "win-é1", true},
      {"win-??", "win-1", false},
      {"*.*", "a.b", true},
      {"*.*", "ab", false},
      {"x[1]", "x[1]", true},  // brackets are literal
      {"x[1]", "x1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Glob(c.pattern).matches(c.label), c.expected) << '"' << c.pattern << "\" vs \"" << c.label << '"';
}

TEST(Glob, TimeIsBoundedOnBacktrackingShapes) {
  const std::string label(100000, 'a');
  const auto start = std::chrono::steady_clock::now();
  // The label holds no b, so a matcher that retried every star would go through the ways of
  // dividing the a's before giving up.
  EXPECT_FALSE(Glob("*a*a*a*a*a*a*a*a*a*b").matches(label));
  EXPECT_FALSE(Glob("*?*?*?*?*?*?*?*?b").matches(label));
  // This one matches, but its last a must fall on the label's last character.
  EXPECT_TRUE(Glob("*a*a*a*a*a*a*a*a*a").matches(label));
  // Far from both: linear takes milliseconds, backtracking would take ages.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

}  // namespace
}  // namespace tessivo::url
