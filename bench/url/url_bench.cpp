// Parsing and matching speed, reported per address: each benchmark sets
// items processed to the number of addresses handled, so the output shows
// addresses per second, and the "per_address" counter shows the time each
// one took.
//
//   cmake --build <build dir> --target url_bench
//   <build dir>/bench/url/url_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/url/glob.h"
#include "shell/url/url.h"
#include "shell/url/url_pattern.h"

namespace {

using tessivo::url::Glob;
using tessivo::url::Url;
using tessivo::url::UrlPattern;

struct Input {
  std::string text;
  bool relative;  // parsed against kBase
};

constexpr const char* kBase = "https://app.tessivo.example/workspace/projects/42/board?view=list";

// Addresses of the kinds the program meets: navigations within the service,
// links out, sign-in redirects with long query strings, IDN hosts, IPv6,
// percent-encoding, and relative references resolved against a page.
const std::vector<Input>& typical() {
  static const std::vector<Input> list = {
      {"https://app.tessivo.example/", false},
      {"https://app.tessivo.example/workspace/projects/42/board?view=list&filter=open", false},
      {"https://www.tessivo.example/help/getting-started#keyboard-shortcuts", false},
      {"https://cdn.tessivo.example/assets/app.3f9a2c1b.js", false},
      {"https://accounts.example.com/o/oauth2/v2/auth?client_id=1234567890-abcdefghijklmnop.apps.example.com"
       "&redirect_uri=https%3A%2F%2Fapp.tessivo.example%2Fauth%2Fcallback&response_type=code"
       "&scope=openid%20email%20profile&state=af0ifjsldkj&nonce=n-0S6_WzA2Mj&prompt=consent",
       false},
      {"https://www.example.org/search?q=url+parsing+standard&hl=en&source=hp&ei=X1Y2Z3&iflsig=AO6bgOgAAAAA", false},
      {"https://münchen.example/straße/über-uns?lang=de", false},
      {"https://例え.テスト/パス?クエリ=値", false},
      {"http://[2001:db8::8a2e:370:7334]:8080/status", false},
      {"http://192.168.1.20:3000/api/v1/items/17", false},
      {"https://files.tessivo.example/docs/Quarterly%20Report%20(final).pdf", false},
      {"https://files.tessivo.example/docs/Quarterly Report (draft) ü.pdf", false},
      {"mailto:support@tessivo.example?subject=Hello%20there", false},
      {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", false},
      {"../settings/profile?tab=security", true},
      {"/workspace/projects/43/board", true},
      {"?view=calendar", true},
      {"#comments", true},
      {"//static.tessivo.example/fonts/inter.woff2", true},
      {"tasks/new", true},
  };
  return list;
}

const Url& base_url() {
  static const Url base = *Url::parse(kBase);
  return base;
}

void set_counters(benchmark::State& state, std::size_t per_iteration) {
  const auto items = static_cast<int64_t>(state.iterations() * per_iteration);
  state.SetItemsProcessed(items);
  state.counters["per_address"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseMixed(benchmark::State& state) {
  const auto& list = typical();
  const Url& base = base_url();
  for (auto _ : state) {
    for (const auto& in : list) {
      auto u = Url::parse(in.text, in.relative ? &base : nullptr);
      benchmark::DoNotOptimize(u);
    }
  }
  set_counters(state, list.size());
}
BENCHMARK(BM_ParseMixed);

// One kind of address at a time, to see where the time goes.
void BM_ParseOne(benchmark::State& state, const char* text, bool relative) {
  const Url& base = base_url();
  for (auto _ : state) {
    auto u = Url::parse(text, relative ? &base : nullptr);
    benchmark::DoNotOptimize(u);
  }
  set_counters(state, 1);
}
BENCHMARK_CAPTURE(BM_ParseOne, short_https, "https://app.tessivo.example/", false);
BENCHMARK_CAPTURE(BM_ParseOne, path_and_query, "https://app.tessivo.example/workspace/projects/42/board?view=list&filter=open", false);
BENCHMARK_CAPTURE(BM_ParseOne, long_query, typical()[4].text.c_str(), false);
BENCHMARK_CAPTURE(BM_ParseOne, idn_host, "https://münchen.example/straße/über-uns?lang=de", false);
BENCHMARK_CAPTURE(BM_ParseOne, ipv6, "http://[2001:db8::8a2e:370:7334]:8080/status", false);
BENCHMARK_CAPTURE(BM_ParseOne, percent_encoding, "https://files.tessivo.example/docs/Quarterly Report (draft) ü.pdf", false);
BENCHMARK_CAPTURE(BM_ParseOne, relative, "../settings/profile?tab=security", true);

// The program's check: a compiled "https://host/*" against parsed addresses
// (half of them on the host, half not).
const std::vector<Url>& parsed_for_matching() {
  static const std::vector<Url> list = [] {
    std::vector<Url> out;
    for (const char* text : {
             "https://app.tessivo.example/",
             "https://app.tessivo.example/workspace/projects/42/board?view=list&filter=open",
             "https://app.tessivo.example/auth/callback?code=4/0AX4XfWh&state=af0ifjsldkj#done",
             "https://user:pw@app.tessivo.example/x",
             "https://app.tessivo.example/docs/Quarterly%20Report%20(final).pdf",
             "http://app.tessivo.example/",
             "https://app.tessivo.example:8443/",
             "https://cdn.tessivo.example/assets/app.3f9a2c1b.js",
             "https://sub.app.tessivo.example/",
             "https://accounts.example.com/o/oauth2/v2/auth?client_id=1234567890",
             "mailto:support@tessivo.example",
             "http://[2001:db8::8a2e:370:7334]:8080/status",
         })
      out.push_back(*Url::parse(text));
    return out;
  }();
  return list;
}

void BM_MatchParsed(benchmark::State& state) {
  const auto pattern = *UrlPattern::compile("https://app.tessivo.example/*");
  const auto& list = parsed_for_matching();
  for (auto _ : state) {
    for (const auto& u : list) benchmark::DoNotOptimize(pattern.matches(u));
  }
  set_counters(state, list.size());
}
BENCHMARK(BM_MatchParsed);

// The same, from address text: parsing plus matching.
void BM_MatchText(benchmark::State& state) {
  const auto pattern = *UrlPattern::compile("https://app.tessivo.example/*");
  const auto& list = parsed_for_matching();
  for (auto _ : state) {
    for (const auto& u : list) benchmark::DoNotOptimize(pattern.matches(std::string_view(u.href())));
  }
  set_counters(state, list.size());
}
BENCHMARK(BM_MatchText);

// A pattern that needs the general matcher (named groups in the path).
void BM_MatchParsedGroups(benchmark::State& state) {
  const auto pattern = *UrlPattern::compile("https://app.tessivo.example/workspace/projects/:id/*");
  const auto& list = parsed_for_matching();
  for (auto _ : state) {
    for (const auto& u : list) benchmark::DoNotOptimize(pattern.matches(u));
  }
  set_counters(state, list.size());
}
BENCHMARK(BM_MatchParsedGroups);

void BM_Glob(benchmark::State& state) {
  const Glob glob("settings-*");
  const char* labels[] = {"main", "settings-audio", "settings-", "preview", "settings-network-advanced", "x"};
  for (auto _ : state) {
    for (const char* l : labels) benchmark::DoNotOptimize(glob.matches(l));
  }
  set_counters(state, std::size(labels));
}
BENCHMARK(BM_Glob);

}  // namespace
