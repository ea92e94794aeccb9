// Hand-written tests of the address parser for what the program relies on:
// component access on the kinds of address it judges, failures as values,
// and time linear in the input.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>

#include "shell/url/url.h"
#include "shell/url/url_testing.h"

namespace tessivo::url {
namespace {

struct Components {
  const char* input;
  const char* base;  // nullptr for none
  const char* href;
  const char* scheme;
  const char* username;
  const char* password;
  const char* host;  // nullptr for a null host
  int port;          // -1 for none
  const char* path;
  const char* query;     // nullptr for none
  const char* fragment;  // nullptr for none
  const char* origin;
};

// Each row checks the accessors' slicing of href, which the conformance
// data only reaches through the combined getters.
const Components kComponents[] = {
    {"https://app.tessivo.example", nullptr, "https://app.tessivo.example/", "https", "", "", "app.tessivo.example", -1,
     "/", nullptr, nullptr, "https://app.tessivo.example"},
    {"HTTPS://User:Pa%20ss@App.Tessivo.Example:8443/a/./b/../c?q=1#f", nullptr,
     "https://User:Pa%20ss@app.tessivo.example:8443/a/c?q=1#f", "https", "User", "Pa%20ss", "app.tessivo.example", 8443,
     "/a/c", "q=1", "f", "https://app.tessivo.example:8443"},
    {"https://:secret@h/", nullptr, "https://:secret@h/", "https", "", "secret", "h", -1, "/", nullptr, nullptr,
     "https://h"},
    {"https://h:443/?#", nullptr, "https://h/?#", "https", "", "", "h", -1, "/", "", "", "https://h"},
    {"http://[::FFFF:192.168.0.1]:8080/x", nullptr, "http://[::ffff:c0a8:1]:8080/x", "http", "", "", "[::ffff:c0a8:1]",
     8080, "/x", nullptr, nullptr, "http://[::ffff:c0a8:1]:8080"},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "http", "", "", "127.0.0.1", -1, "/", nullptr, nullptr,
     "http://127.0.0.1"},
    {"https://bücher.example/ü?ü#ü", nullptr, "https://xn--bcher-kva.example/%C3%BC?%C3%BC#%C3%BC", "https", "", "",
     "xn--bcher-kva.example", -1, "/%C3%BC", "%C3%BC", "%C3%BC", "https://xn--bcher-kva.example"},
    {"../d?x", "https://h/a/b/c", "https://h/a/d?x", "https", "", "", "h", -1, "/a/d", "x", nullptr, "https://h"},
    {"//other/p", "https://h/a", "https://other/p", "https", "", "", "other", -1, "/p", nullptr, nullptr,
     "https://other"},
    {"#frag", "sc:opaque?q", "sc:opaque?q#frag", "sc", "", "", nullptr, -1, "opaque", "q", "frag", "null"},
    {"mailto:someone@example.com", nullptr, "mailto:someone@example.com", "mailto", "", "", nullptr, -1,
     "someone@example.com", nullptr, nullptr, "null"},
    {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/", "web+demo", "", "", nullptr, -1,
     "//not-a-host/", nullptr, nullptr, "null"},
    {"file:///C:/dir/../x", nullptr, "file:///C:/x", "file", "", "", "", -1, "/C:/x", nullptr, nullptr, "null"},
    {"blob:https://app.tessivo.example/uuid", nullptr, "blob:https://app.tessivo.example/uuid", "blob", "", "", nullptr,
     -1, "https://app.tessivo.example/uuid", nullptr, nullptr, "https://app.tessivo.example"},
};

TEST(Url, Components) {
  for (const auto& c : kComponents) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base) base = *Url::parse(c.base);
    auto u = Url::parse(c.input, base ? &*base : nullptr);
    ASSERT_TRUE(u) << u.error().reason;
    EXPECT_EQ(u->href(), c.href);
    EXPECT_EQ(u->scheme(), c.scheme);
    EXPECT_EQ(u->username(), c.username);
    EXPECT_EQ(u->password(), c.password);
    EXPECT_EQ(u->host(), c.host ? std::optional<std::string_view>(c.host) : std::nullopt);
    EXPECT_EQ(u->port(), c.port < 0 ? std::nullopt : std::optional<std::uint16_t>(c.port));
    EXPECT_EQ(u->path(), c.path);
    EXPECT_EQ(u->query(), c.query ? std::optional<std::string_view>(c.query) : std::nullopt);
    EXPECT_EQ(u->fragment(), c.fragment ? std::optional<std::string_view>(c.fragment) : std::nullopt);
    EXPECT_EQ(u->origin(), c.origin);
  }
}

TEST(Url, FailuresAreValuesWithAReason) {
  for (const char* input : {"", "no-scheme", "https://", "https://exa mple.com/", "https://h:65536/", "https://h:8o/",
                            "http://[::1/", "http://1.2.3.256/", "https://\xC3\xA9.xn--a/", "https://user@/", "//h/"}) {
    SCOPED_TRACE(input);
    auto u = Url::parse(input);
    ASSERT_FALSE(u);
    EXPECT_FALSE(u.error().reason.empty());
  }
}

// An empty view with no storage behind it (what a defaulted string_view
// holds, as when a pattern is matched against no address) is the empty
// input: it must never reach a C library call that requires a pointer.
// Found by fuzz_url_pattern, which UndefinedBehaviorSanitizer stopped on.
TEST(Url, AnEmptyViewWithoutStorageIsTheEmptyInput) {
  const std::string_view nothing;
  ASSERT_EQ(nothing.data(), nullptr);
  EXPECT_FALSE(Url::parse(nothing));
  const auto base = Url::parse("https://h/a?q#f");
  ASSERT_TRUE(base);
  auto u = Url::parse(nothing, &*base);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "https://h/a?q");
}

TEST(Url, ParsingReusesNoStateBetweenCalls) {
  // The parser keeps scratch buffers per thread; a failed parse must leave
  // nothing behind for the next one.
  ASSERT_FALSE(Url::parse("https://user:pass@bad host/path?query#fragment"));
  auto u = Url::parse("https://h/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "https://h/");
}

// Hosts where the current IDNA rules differ from what ICU 72 does on its
// own (docs/decisions.md): ASCII domains are only lower-cased, and a few
// mappings newer than ICU's table are applied before it.
TEST(Url, HostsBeyondIcu72) {
  const struct {
    const char* input;
    const char* host;  // nullptr: no host
  } cases[] = {
      {"XN--A.example", "xn--a.example"},        // not Punycode, but ASCII: kept
      {"xn--1ug.example", "xn--1ug.example"},    // decodes to a joiner alone: kept all the same
      {"a.b.c.XN--pokxncvks", "a.b.c.xn--pokxncvks"},
      {"xn--a.%41", "xn--a.a"},                  // ASCII once percent-decoded
      {"\xC3\xA9.xn--a", nullptr},                 // not ASCII: the whole domain goes through IDNA
      {"\xD3\x80.com", "xn--s5a.com"},             // U+04C0 maps to U+04CF
      {"look\xE1\xA0\x8Eout.net", "lookout.net"},  // U+180E is ignored
      {"\xE1\xBA\x9E.de", "xn--zca.de"},             // U+1E9E maps to U+00DF, not "ss"
      {"%D3%80.com", "xn--s5a.com"},
      {"%E0%93%80.com", nullptr},                 // U+04C0 spelt overlong: ill-formed, never mapped
      {"\xF0\xB2\xA4\xB1.com", nullptr},             // U+32931: newer than ICU 72's data, refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto host = parse_host(c.input);
    if (!c.host) {
      EXPECT_FALSE(host) << *host;
      continue;
    }
    ASSERT_TRUE(host) << host.error().reason;
    EXPECT_EQ(*host, c.host);
  }
}

// Everything a parsed address exposes, in one string, so that two parses can
// be compared at once; "failure" for none.
std::string everything(const Result<Url, ParseError>& u) {
  if (!u) return "failure";
  std::string out = u->href() + " | " + std::string(u->scheme()) + " | " + std::string(u->username()) + " | " +
                    std::string(u->password()) + " | " + std::string(u->host().value_or("(null)")) + " | " +
                    (u->port() ? std::to_string(*u->port()) : "(null)") + " | " + std::string(u->path()) + " | " +
                    std::string(u->query().value_or("(null)")) + " | " + std::string(u->fragment().value_or("(null)")) +
                    " | " + u->origin();
  out += u->is_special() ? " special" : "";
  out += u->has_opaque_path() ? " opaque" : "";
  return out;
}

// The fast path for plain addresses must write what the state machine
// writes, on the addresses it takes and at each edge where it must hand
// over instead. Each input is parsed with and without a base.
TEST(Url, FastPathAgreesWithTheStateMachine) {
  const char* taken[] = {
      "https://app.example/inbox?x=1", "HTTPS://App.EXAMPLE/Inbox?X=1#Y", "https://h", "https://h?q", "https://h#f",
      "http://h:8080", "http://h:0/", "http://h:65535/", "wss://h/a/b/", "ftp://h/f.txt", "https://h//a//",
      "https://h/a?b?c#d#e", "https://h/%2F%zz", "https://10.0.0.1:8443/x", "https://0.0.0.0/", "https://h./",
      "https://h_x.example/", "https://xn--a.example/", "https://./", "https://h/.a/..b/a.",
      // Hosts the host parser writes.
      "http://[::1]/", "http://[2001:DB8:0:0::1]:8080", "https://0X7F.1/", "https://1.2.3.4./", "https://01.2.3.4/",
      "https://1.2.3/", "https://a.3com/",
      // Credentials.
      "https://user:pass@h/", "https://User@H/", "https://:p@h/", "https://u:p@[::1]:8080/", "https://h:80@x/",
  };
  // Handed over, each for one reason.
  const char* handed_over[] = {
      "https://@h/", "https://u:@h/", "https://:@h/", "https://u@/", "https://u@h@i/", "https://u:p:q@h/",
      "https://u;=@h/", "https://u%41@h/", "https://u@[::1/", "https://u:p/@h/", "http://[::1]x/", "http://[::1/",
      "http://[::1]:/", "http://[::g]/",
      "https://h\\a", "https://h/a\\b", "https://h:/", "https://h:443/", "http://h:80/", "https://h:0443/",
      "https://h:65536/", "https://h:8x/", "https://256.1.1.1/", "https://a.1/", "https://h/./a", "https://h/../a",
      "https://h/a/..", "https://h/a/.", "https://h/%2e/a", "https://h/.%2E/a", "https://h/a/%2e%2E", "https://h/a^b",
      "https://h/a b", "https://h/?a'b", "https://h/#a`b", "https://h/\x7F", "https://h/\xC3\xBC", "https://h\xC3\xBC/",
      "https://h/a\tb", " https://h/", "https://h/ ", "https://h/\x01", "https://h%41/", "https://h>/", "https:///h/",
      "https:h/", "https:/h/", "file://h/a", "sc://h/a", "httpx://h/", "https//h/", "https:", "https://", "h://",
      "HTTPS:", "",
  };
  const auto base = Url::parse("https://base.example/dir/file?q#f");
  ASSERT_TRUE(base);
  for (const auto& [inputs, takes] : {std::pair{std::span<const char* const>(taken), true},
                                      std::pair{std::span<const char* const>(handed_over), false}}) {
    for (const char* input : inputs) {
      SCOPED_TRACE(input);
      EXPECT_EQ(detail::fast_path_takes(input), takes);
      EXPECT_EQ(everything(Url::parse(input)), everything(detail::parse_without_fast_path(input)));
      EXPECT_EQ(everything(Url::parse(input, &*base)), everything(detail::parse_without_fast_path(input, &*base)));
    }
  }
}

// Parses `input` (failure is fine) and returns how long it took.
double seconds_to_parse(const std::string& input, const Url* base = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  auto u = Url::parse(input, base);
  (void)u;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A guard against quadratic blow-up, not a timing test: a 1 MiB address
// parses in milliseconds (about a second at worst under the sanitizers on a
// busy machine); a quadratic path would take minutes. The bound is far from
// both.
TEST(Url, MegabyteInputsTakeLinearTime) {
  constexpr std::size_t kSize = 1 << 20;
  const auto base = Url::parse("https://h/a/b/c");
  ASSERT_TRUE(base);
  std::string dots = "https://h/";
  while (dots.size() < kSize) dots += "a/../b/./";
  std::string dotdots = "https://h/";
  while (dotdots.size() < kSize) dotdots += "../";
  std::string escapes = "https://h/";
  while (escapes.size() < kSize) escapes += "%2e%2E%41 \xC3\xBC";
  std::string query = "https://h/?";
  while (query.size() < kSize) query += "key=value&\"'<> ";
  std::string ats = "https://";
  while (ats.size() < kSize) ats += "u:p@";
  ats += "h/";
  std::string host = "https://";
  while (host.size() < kSize) host += "label.";
  std::string idn_host = "https://";
  while (idn_host.size() < kSize) idn_host += "bücher.";
  std::string relative;
  while (relative.size() < kSize) relative += "../x/./";
  std::string ipv6 = "http://[" + std::string(kSize, ':') + "]/";
  const std::pair<const char*, const std::string*> cases[] = {
      {"dot segments", &dots},   {"double-dot segments", &dotdots}, {"percent escapes", &escapes},
      {"long query", &query},    {"many '@'", &ats},                {"long host", &host},
      {"long IDN host", &idn_host}, {"long IPv6", &ipv6},
  };
  for (const auto& [what, input] : cases) EXPECT_LT(seconds_to_parse(*input), 10.0) << what;
  EXPECT_LT(seconds_to_parse(relative, &*base), 10.0) << "relative";
  auto u = Url::parse(dotdots);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->path(), "/");
}

// Long IDN domains are converted a few labels at a time; the rule that ties
// labels together (in a domain with a right-to-left label, every label must
// satisfy the Bidi rule) must hold across those pieces too. Each row is
// checked on a short domain and on the same domain padded to many pieces.
TEST(Url, BidiRuleAcrossLongDomains) {
  const struct {
    const char* first;  // first label
    const char* last;   // last label
    bool valid;
  } cases[] = {
      {"1a", "b", true},                 // no right-to-left label: a leading digit is fine
      {"1a", "\xD7\x90", false},        // a Hebrew label makes "1a" break the Bidi rule
      {"a1", "\xD7\x90", true},
      {"\xD7\x90", "1a", false},
      {"b\xC3\xBC", "\xD7\x90", true},
  };
  std::string padding;
  while (padding.size() < 10000) padding += "b\xC3\xBC.";
  for (const auto& c : cases) {
    for (const std::string& middle : {std::string("x."), padding}) {
      const std::string host = std::string(c.first) + "." + middle + c.last;
      EXPECT_EQ(static_cast<bool>(parse_host(host)), c.valid) << c.first << " ... " << c.last << " (" << host.size() << " bytes)";
    }
  }
}

// What a server receives for a path, which rules on paths compare.
TEST(Url, PathAsRequested) {
  const struct {
    const char* path;
    const char* requested;
  } cases[] = {
      {"/", "/"},
      {"", ""},
      {"/a/b", "/a/b"},
      {"/api/google/%63onnect", "/api/google/connect"},
      {"/%41%7a%30%2D%2e%5F%7E", "/Az0-._~"},
      // Only unreserved characters are decoded: a slash, a space, a
      // percent sign or a byte past ASCII stays escaped.
      {"/a%2Fb%20c%25d%C3%A9", "/a%2Fb%20c%25d%C3%A9"},
      {"/a%2", "/a%2"},
      {"/a%", "/a%"},
      {"/a%zz", "/a%zz"},
      {"/%252e", "/%252e"},
      // Dot segments, once decoded, are resolved.
      {"/a/%2e%2e/b", "/b"},
      {"/a/%2E/b", "/a/b"},
      {"/a/b/..", "/a/"},
      {"/a/b/.", "/a/b/"},
      {"/../../a", "/a"},
      {"/a/.../b", "/a/.../b"},
      {"//a//b", "//a//b"},
      // An opaque path has no segments.
      {"support@example.com", "support@example.com"},
      {"x%2e%2e", "x.."},
  };
  for (const auto& c : cases) EXPECT_EQ(path_as_requested(c.path), c.requested) << c.path;
}

}  // namespace
}  // namespace tessivo::url
