// The URL parser against the web-platform-tests data: urltestdata.json for
// the parser as a whole, toascii.json and IdnaTestV2.json for the host
// parser and its domain to ASCII.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "conformance.h"
#include "shell/url/url.h"
#include "shell/url/url_testing.h"

namespace tessivo::url {
namespace {

using testing::load_conformance;
using testing::report;

// The address's attributes as the URL class of the web platform exposes
// them, which is the form the data files use.
std::map<std::string, std::string> attributes(const Url& u) {
  std::map<std::string, std::string> a;
  a["href"] = u.href();
  a["protocol"] = std::string(u.scheme()) + ":";
  a["username"] = u.username();
  a["password"] = u.password();
  const std::string hostname(u.host().value_or(""));
  const std::string port = u.port() ? std::to_string(*u.port()) : "";
  a["hostname"] = hostname;
  a["port"] = port;
  a["host"] = port.empty() ? hostname : hostname + ":" + port;
  a["pathname"] = u.path();
  const auto q = u.query();
  a["search"] = q && !q->empty() ? "?" + std::string(*q) : "";
  const auto f = u.fragment();
  a["hash"] = f && !f->empty() ? "#" + std::string(*f) : "";
  a["origin"] = u.origin();
  return a;
}

// Inputs whose expected result depends on IDNA mapping data newer than the
// installed ICU (72, Unicode 15.0), each with the change it needs. None of
// urltestdata.json's cases does.
const std::map<std::string, std::string>& url_skips() {
  static const std::map<std::string, std::string> skips = {};
  return skips;
}

// Every case is parsed with its own base (none when it is null). Some
// failure cases also carry "relativeTo", which the browser harness uses to
// run them against further bases of its own; those extra runs are not
// repeated here.
TEST(UrlConformance, UrlTestData) {
  const auto data = load_conformance("urltestdata.json");
  ASSERT_TRUE(data);
  int total = 0, passed = 0, skipped = 0;
  for (const auto& c : *data) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const std::string input = c["input"];
    if (url_skips().count(input)) {
      ++skipped;
      continue;
    }
    std::optional<Url> base;
    if (c["base"].is_string()) {
      auto b = Url::parse(c["base"].get<std::string>());
      if (!b) {
        ADD_FAILURE() << "base does not parse: " << c["base"];
        continue;
      }
      base = *b;
    }
    auto u = Url::parse(input, base ? &*base : nullptr);
    // The fast path for plain addresses must agree with the state machine
    // here too.
    const auto full = detail::parse_without_fast_path(input, base ? &*base : nullptr);
    if (static_cast<bool>(u) != static_cast<bool>(full) || (u && u->href() != full->href())) {
      ADD_FAILURE() << "input " << c["input"] << " with base " << c["base"] << ": the fast path gives "
                    << (u ? u->href() : "failure") << ", the state machine " << (full ? full->href() : "failure");
      continue;
    }
    if (c.value("failure", false)) {
      if (u)
        ADD_FAILURE() << "input " << c["input"] << " with base " << c["base"] << " should fail, gave " << u->href();
      else
        ++passed;
      continue;
    }
    if (!u) {
      ADD_FAILURE() << "input " << c["input"] << " with base " << c["base"] << " failed: " << u.error().reason;
      continue;
    }
    const auto got = attributes(*u);
    bool ok = true;
    for (const auto& [name, value] : got) {
      if (!c.contains(name)) continue;  // origin is not given for every case
      if (c[name].get<std::string>() != value) {
        ADD_FAILURE() << "input " << c["input"] << " with base " << c["base"] << ": " << name << " is \"" << value
                      << "\", expected " << c[name];
        ok = false;
      }
    }
    passed += ok;
  }
  report("urltestdata.json", passed, total, skipped, skipped ? "IDNA data newer than ICU 72" : "");
}

// Both IDNA files: output null means the host must not parse. Each input
// goes through the host parser; when it holds none of the code points that
// end a host inside an address, it must also give the same result through
// "https://" + input + "/x", which is how the browser harness runs it.
struct IdnaFigures {
  int total = 0, passed = 0, skipped = 0;
};

IdnaFigures run_idna_file(const std::string& file, const std::map<std::string, std::string>& skips) {
  IdnaFigures f;
  const auto data = load_conformance(file);
  if (!data) return f;
  for (const auto& c : *data) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    // The browser harness skips the empty input too: "https:///x" is a
    // different address altogether, and the host parser never sees "".
    if (input.empty()) continue;
    ++f.total;
    if (const auto skip = skips.find(input); skip != skips.end()) {
      ++f.skipped;
      std::cout << "  skipped (" << skip->second << "): " << file << " \"" << input << "\"\n";
      continue;
    }
    const std::string where = file + ": \"" + input + "\"" +
                              (c.contains("comment") ? " (" + c["comment"].get<std::string>() + ")" : "");
    const auto host = parse_host(input);
    const bool in_address = input.find_first_of(":/?#\\") == std::string::npos;
    const auto u = in_address ? std::optional(Url::parse("https://" + input + "/x")) : std::nullopt;
    if (c["output"].is_null()) {
      if (host) {
        ADD_FAILURE() << where << " should fail, gave host " << *host;
      } else if (u && *u) {
        ADD_FAILURE() << where << " should fail, gave address " << (*u)->href();
      } else {
        ++f.passed;
      }
      continue;
    }
    const std::string expected = c["output"];
    if (!host || *host != expected) {
      ADD_FAILURE() << where << " gave " << (host ? *host : "failure: " + host.error().reason) << ", expected "
                    << expected;
    } else if (u && (!*u || (*u)->href() != "https://" + expected + "/x")) {
      ADD_FAILURE() << where << " as an address gave " << (*u ? (*u)->href() : "failure") << ", expected host "
                    << expected;
    } else {
      ++f.passed;
    }
  }
  return f;
}

// Inputs with code points assigned after Unicode 15.0, the version of ICU 72,
// which has no normalisation, direction or joining data for them: the host
// parser refuses them (docs/decisions.md, "Code points assigned after
// Unicode 15.0 are refused in hosts").
const std::map<std::string, std::string>& toascii_skips() {
  static const std::map<std::string, std::string> skips = {};
  return skips;
}

const std::map<std::string, std::string>& idna_v2_skips() {
  static const std::map<std::string, std::string> skips = {
      {"\U00032931" "20.\u97F3.\uA866" "1.", "U+32931, a CJK ideograph of Unicode 17.0"},
      {"\U00032B9A" "9\uA369\u17D3.ss", "U+32B9A, a CJK ideograph of Unicode 17.0"},
      {"\U00032B9A" "9\uA369\u17D3.SS", "U+32B9A, a CJK ideograph of Unicode 17.0"},
  };
  return skips;
}

TEST(UrlConformance, ToAscii) {
  const auto f = run_idna_file("toascii.json", toascii_skips());
  report("toascii.json", f.passed, f.total, f.skipped, f.skipped ? "code points newer than ICU 72's Unicode 15.0" : "");
}

TEST(UrlConformance, IdnaTestV2) {
  const auto f = run_idna_file("IdnaTestV2.json", idna_v2_skips());
  report("IdnaTestV2.json", f.passed, f.total, f.skipped,
         f.skipped ? "code points newer than ICU 72's Unicode 15.0" : "");
}

}  // namespace
}  // namespace tessivo::url
