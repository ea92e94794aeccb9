// Our address parser side by side with ada, a C++ parser of the same
// standard (bench/third_party/ada), built with the same compiler and flags.
// ada is linked into this program only.
//
// Each class of addresses is timed in rounds, ours and ada's in turn (the
// order swapped every round), so that a machine that speeds up or slows
// down weighs on both alike. One line of JSON per class on standard output:
// nanoseconds per address for each round, for bench/run_bench.py to turn
// into medians and ratios.
//
//   url_vs_ada [--rounds N] [--sample-ms MS]
//   url_vs_ada --class CLASS --impl ours|ada --iterations N   (for callgrind)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ada.h"
#include "shell/url/url.h"

namespace {

using tessivo::url::Url;

constexpr const char* kBase = "https://app.tessivo.example/workspace/projects/42/board?view=list";

struct Class {
  const char* name;
  bool relative;  // parsed against kBase
  std::vector<std::string> inputs;
};

// The classes of addresses the program meets, the first being what the
// navigation policy parses on every load.
const std::vector<Class>& classes() {
  static const std::vector<Class> list = {
      {"plain https",
       false,
       {"https://app.example/inbox?x=1", "https://app.tessivo.example/",
        "https://app.tessivo.example/workspace/projects/42/board?view=list&filter=open",
        "https://www.tessivo.example/help/getting-started#keyboard-shortcuts",
        "https://cdn.tessivo.example/assets/app.3f9a2c1b.js"}},
      {"with credentials",
       false,
       {"https://user:pass@app.tessivo.example/inbox?x=1", "https://alice@files.tessivo.example/docs/",
        "ftp://anonymous:guest@ftp.example.org/pub/file.txt"}},
      {"IPv4 host",
       false,
       {"http://192.168.1.20:3000/api/v1/items/17", "http://127.0.0.1/", "https://10.0.0.1:8443/status?verbose=1"}},
      {"IPv6 host",
       false,
       {"http://[2001:db8::8a2e:370:7334]:8080/status", "http://[::1]/",
        "https://[fe80::1ff:fe23:4567:890a]/index.html"}},
      {"relative, with a base",
       true,
       {"../settings/profile?tab=security", "/workspace/projects/43/board", "?view=calendar", "#comments",
        "//static.tessivo.example/fonts/inter.woff2", "tasks/new"}},
      {"long path",
       false,
       {"https://files.tessivo.example/org/team/projects/2026/quarterly-reports/finance/drafts/archive/final/v3/"
        "Quarterly-Report-Q2-final-reviewed.pdf",
        "https://app.tessivo.example/workspace/projects/42/boards/7/columns/3/cards/1999/comments/58/attachments/"
        "12/preview/large",
        "https://cdn.tessivo.example/static/js/vendors~main.chunk.3f9a2c1b8e7d6c5b4a39281706f5e4d3.min.js"
        "?v=2026.07.19.1234567890",
        "https://files.tessivo.example/docs/2026/Quarterly%20Report%20(final)/../summary/./index.html"}},
      {"IDNA host",
       false,
       {"https://münchen.example/straße/über-uns?lang=de", "https://例え.テスト/パス?クエリ=値",
        "https://bücher.example/"}},
      // Every address above in one list, relative ones against the base.
      {"mixed", false, {}},
  };
  return list;
}

// Every address of the mixed class, with whether it is relative.
std::vector<std::pair<std::string, bool>> mixed_inputs() {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& c : classes())
    for (const auto& in : c.inputs) out.emplace_back(in, c.relative);
  return out;
}

struct Inputs {
  std::vector<std::pair<std::string, bool>> list;  // text, relative
};

Inputs inputs_of(const Class& c) {
  if (std::strcmp(c.name, "mixed") == 0) return {mixed_inputs()};
  Inputs in;
  for (const auto& text : c.inputs) in.list.emplace_back(text, c.relative);
  return in;
}

const Url& our_base() {
  static const Url base = *Url::parse(kBase);
  return base;
}

const ada::url_aggregator& ada_base() {
  static const ada::url_aggregator base = *ada::parse<ada::url_aggregator>(kBase);
  return base;
}

void run_ours(const Inputs& in, long iterations) {
  const Url& base = our_base();
  for (long i = 0; i < iterations; ++i)
    for (const auto& [text, relative] : in.list) {
      auto u = Url::parse(text, relative ? &base : nullptr);
      benchmark::DoNotOptimize(u);
    }
}

void run_ada(const Inputs& in, long iterations) {
  const ada::url_aggregator& base = ada_base();
  for (long i = 0; i < iterations; ++i)
    for (const auto& [text, relative] : in.list) {
      auto u = ada::parse<ada::url_aggregator>(text, relative ? &base : nullptr);
      benchmark::DoNotOptimize(u);
    }
}

// Nanoseconds per address over `iterations` passes through the list.
template <typename Run>
double time_per_address(Run run, const Inputs& in, long iterations) {
  const auto start = std::chrono::steady_clock::now();
  run(in, iterations);
  const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / static_cast<double>(iterations * static_cast<long>(in.list.size()));
}

// Both parsers must agree on every address, or the comparison would not be
// between the same work.
bool same_results() {
  bool ok = true;
  for (const auto& [text, relative] : mixed_inputs()) {
    auto ours = Url::parse(text, relative ? &our_base() : nullptr);
    auto theirs = ada::parse<ada::url_aggregator>(text, relative ? &ada_base() : nullptr);
    const std::string a = ours ? ours->href() : "failure";
    const std::string b = theirs ? std::string(theirs->get_href()) : "failure";
    if (a != b) {
      std::fprintf(stderr, "url_vs_ada: %s: ours %s, ada %s\n", text.c_str(), a.c_str(), b.c_str());
      ok = false;
    }
  }
  return ok;
}

void print_json_list(const std::vector<double>& values) {
  std::printf("[");
  for (std::size_t i = 0; i < values.size(); ++i) std::printf("%s%.2f", i ? "," : "", values[i]);
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 60;
  double sample_ms = 3;
  const char* only_class = nullptr;
  const char* only_impl = nullptr;
  long fixed_iterations = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (flag == "--sample-ms") sample_ms = std::atof(argv[i + 1]);
    else if (flag == "--class") only_class = argv[i + 1];
    else if (flag == "--impl") only_impl = argv[i + 1];
    else if (flag == "--iterations") fixed_iterations = std::atol(argv[i + 1]);
  }
  if (!same_results()) return 1;

  if (only_class && only_impl) {
    for (const auto& c : classes()) {
      if (c.name != std::string_view(only_class)) continue;
      const Inputs in = inputs_of(c);
      const long n = fixed_iterations > 0 ? fixed_iterations : 1000;
      if (std::string_view(only_impl) == "ada")
        run_ada(in, n);
      else
        run_ours(in, n);
      return 0;
    }
    std::fprintf(stderr, "url_vs_ada: no class %s\n", only_class);
    return 2;
  }

  for (const auto& c : classes()) {
    const Inputs in = inputs_of(c);
    // Enough passes for a sample of about sample_ms with our parser, after
    // a warm-up of both.
    run_ours(in, 200);
    run_ada(in, 200);
    const double per_pass_ns = time_per_address(run_ours, in, 2000) * static_cast<double>(in.list.size());
    const long iterations = std::max(1L, static_cast<long>(sample_ms * 1e6 / per_pass_ns));
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        ours.push_back(time_per_address(run_ours, in, iterations));
        theirs.push_back(time_per_address(run_ada, in, iterations));
      } else {
        theirs.push_back(time_per_address(run_ada, in, iterations));
        ours.push_back(time_per_address(run_ours, in, iterations));
      }
    }
    std::printf("{\"class\": \"%s\", \"addresses\": %zu, \"iterations\": %ld, \"ours_ns\": ", c.name, in.list.size(),
                iterations);
    print_json_list(ours);
    std::printf(", \"ada_ns\": ");
    print_json_list(theirs);
    std::printf("}\n");
    std::fflush(stdout);
  }
  return 0;
}
