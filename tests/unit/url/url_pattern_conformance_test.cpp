// The URL Pattern implementation against the web-platform-tests data
// (urlpatterntestdata.json), checked the way the browser harness checks
// it: the compiled component pattern strings, test() and exec() with every
// captured group.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "conformance.h"
#include "shell/url/url_pattern.h"
#include "shell/url/url_pattern_testing.h"

namespace tessivo::url {
namespace {

using nlohmann::json;
using testing::load_conformance;
using testing::report;

// Runs the JSON cases through UrlPattern and compares what comes out with what the data expects.
// run_pattern_data() sets aside the cases that cannot be run, compiles the others, compares the
// eight component pattern strings, then executes the input and compares the captured groups. The
// data leaves out what follows from the rules, so implied_pattern() and the defaults in the match
// loop fill in those expectations. Both tests share this path; the second first changes the
// matcher's threshold and sets it again afterwards.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Serves for patterns and for inputs alike. A missing key leaves its field unset, which is not the
// same as a key holding "". A value that is not a string makes get() throw.
UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = j[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Names come from kComponents; one that matches none of the tests falls through to the hash.
std::string_view component(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

// Returns a reference into the result, so the result has to outlive its use.
const UrlPatternComponentResult& component(const UrlPatternResult& r, const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// The URL class's getter of the same name, as the harness reads the base.
std::string url_getter(const Url& u, const std::string& name) {
  if (name == "protocol") return std::string(u.scheme());
  if (name == "hostname") return std::string(u.host().value_or(""));
  if (name == "port") return u.port() ? std::to_string(*u.port()) : "";
  if (name == "pathname") return std::string(u.path());
  if (name == "search") return std::string(u.query().value_or(""));
  if (name == "hash") return std::string(u.fragment().value_or(""));
  return "";
}

// The pattern string the harness expects for a component when the case
// does not spell it out.
std::string implied_pattern(const json& entry, const std::string& name) {
  // The sources are tried in order: a component listed as exactly empty, the pattern's own
  // non-empty value, "*" when a component before it was given, the base URL, and last "*".
  const json& args = entry["pattern"];
  if (entry.contains("exactly_empty_components")) {
    for (const auto& c : entry["exactly_empty_components"])
      if (c == name) return "";
  }
  const bool dict = !args.empty() && args[0].is_object();
  if (dict && args[0].contains(name) && !args[0][name].get<std::string>().empty()) return args[0][name];
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (dict)
    for (const auto& e : earlier.at(name))
      if (args[0].contains(e)) return "*";
  // The base is either a key of the init or a second argument that is a string. User name and
  // password are not taken from it, and a base that does not parse leaves "*".
  std::optional<std::string> base;
  if (dict && args[0].contains("baseURL")) base = args[0]["baseURL"];
  else if (args.size() > 1 && args[1].is_string()) base = args[1];
  if (base && name != "username" && name != "password") {
    auto u = Url::parse(*base);
    if (u) return url_getter(*u, name);
  }
  return "*";
}

// Cases whose arguments are of a type the C++ signatures cannot express:
// the browser throws a TypeError while converting them, before any
// pattern is parsed.
bool is_argument_type_error(const json& entry) {
  const json& args = entry["pattern"];
  if (args.size() >= 2 && args[0].is_object() && args[1].is_string()) return true;  // init with a base string
  if (args.size() == 3 && args[1].is_object()) return true;                          // options before the base
  // A case without inputs is treated as one with an empty list.
  const json inputs = entry.value("inputs", json::array());
  return inputs.size() >= 2 && inputs[0].is_object();  // init input with a base string
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. The total counts
// skipped cases as well, but not entries that are not objects.
void run_pattern_data(const std::string& title, bool list_skipped) {
  const auto data = load_conformance("urlpatterntestdata.json");
  ASSERT_TRUE(data);
  int total = 0, passed = 0;
  std::map<std::string, std::vector<std::string>> skipped;  // reason -> cases
  for (const auto& entry : *data) {
    if (!entry.is_object()) continue;
    ++total;
    const std::string label = "pattern " + entry["pattern"].dump() + " inputs " + entry.value("inputs", json::array()).dump();
    if (is_argument_type_error(entry)) {
      skipped["argument of the wrong type (a TypeError in JavaScript; ruled out by the C++ signatures)"].push_back(label);
      continue;
    }

    const json& args = entry["pattern"];
    UrlPatternOptions options;
    // The options may stand second or third among the arguments, so the whole list is scanned for
    // the key instead of one position.
    for (const auto& a : args)
      if (a.is_object() && a.contains("ignoreCase")) options.ignore_case = a["ignoreCase"];
    std::optional<Result<UrlPattern, PatternError>> compiled;
    if (args.empty() || args[0].is_object()) {
      compiled.emplace(UrlPattern::compile(args.empty() ? UrlPatternInit{} : to_init(args[0]), options));
    } else {
      // Owns the text that the string_view handed to compile() points into, so it must live until
      // that call has returned.
      std::optional<std::string> base;
      if (args.size() > 1 && args[1].is_string()) base = args[1];
      compiled.emplace(UrlPattern::compile(args[0].get<std::string>(),
                                           base ? std::optional<std::string_view>(*base) : std::nullopt, options));
    }
    // Comes before the check for an expected error: a pattern refused as unsupported says nothing
    // about whether it is invalid, and would otherwise count as a pass.
    if (!*compiled && compiled->error().unsupported) {
      skipped["regular-expression groups"].push_back(label);
      continue;
    }
    const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    if (expect_error) {
      if (*compiled)
        ADD_FAILURE() << label << ": should not compile";
      else
        ++passed;
      continue;
    }
    if (!*compiled) {
      ADD_FAILURE() << label << ": does not compile: " << compiled->error().reason;
      continue;
    }
    // The first dereference opens the optional, the second the compile result, which is known to
    // hold a pattern by now.
    const UrlPattern& pattern = **compiled;
    // Collects the outcome of the whole case, so that several mismatches are reported but the case
    // still counts once.
    bool ok = true;
    const json expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json::object();
    for (const std::string name : kComponents) {
      const std::string expected = expected_obj.contains(name) ? expected_obj[name].get<std::string>() : implied_pattern(entry, name);
      if (component(pattern, name) != expected) {
        ADD_FAILURE() << label << ": " << name << " pattern is \"" << component(pattern, name) << "\", expected \""
                      << expected << "\"";
        ok = false;
      }
    }

    const json inputs = entry.value("inputs", json::array());
    std::optional<UrlPatternResult> result;
    // No inputs means matching an init without fields, not skipping the match.
    if (inputs.empty()) {
      result = pattern.exec(UrlPatternInit{});
    } else if (inputs[0].is_object()) {
      result = pattern.exec(to_init(inputs[0]));
    } else {
      std::optional<std::string> base;
      if (inputs.size() > 1) base = inputs[1];
      result = pattern.exec(inputs[0].get<std::string>(), base ? std::optional<std::string_view>(*base) : std::nullopt);
    }
    // A missing key and a null both mean that no match is expected. The conditional yields a
    // temporary, whose life is extended by binding it to the reference.
    const json& expected_match = entry.contains("expected_match") ? entry["expected_match"] : json();
    if (expected_match.is_null()) {
      if (result) {
        ADD_FAILURE() << label << ": should not match";
        ok = false;
      }
      // Not a plain increment: the case may have no match, as expected, and still have failed on a
      // component's pattern string.
      passed += ok;
      continue;
    }
    if (!result) {
      ADD_FAILURE() << label << ": should match";
      continue;
    }
    // test() must agree with exec(); the string form is the one with a
    // fast path of its own.
    if (!inputs.empty() && inputs[0].is_string() && inputs.size() == 1 && !pattern.matches(inputs[0].get<std::string_view>())) {
      ADD_FAILURE() << label << ": exec() matches but matches() does not";
      ok = false;
    }
    for (const std::string name : kComponents) {
      json want;
      if (expected_match.contains(name)) {
        want = expected_match[name];
      } else {
        // A component the data does not mention is expected to match "" through a "*", which
        // captures it as group 0. One listed as exactly empty has no wildcard, so its groups stay
        // empty.
        want = {{"input", ""}, {"groups", json::object()}};
        bool empty = false;
        for (const auto& c : entry.value("exactly_empty_components", json::array())) empty |= c == name;
        if (!empty) want["groups"]["0"] = "";
      }
      const auto& got = component(*result, name);
      // Both sides become ordered maps, so the order of the groups does not matter. A JSON null
      // becomes nullopt, a group that took no part in the match, and stays distinct from one that
      // captured "".
      std::map<std::string, std::optional<std::string>> got_groups, want_groups;
      for (const auto& [k, v] : got.groups) got_groups[k] = v;
      for (const auto& [k, v] : want["groups"].items())
        want_groups[k] = v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
      if (got.input != want["input"].get<std::string>() || got_groups != want_groups) {
        std::string groups;
        for (const auto& [k, v] : got.groups) groups += k + "=" + (v ? "\"" + *v + "\"" : "undefined") + " ";
        ADD_FAILURE() << label << ": " << name << " matched \"" << got.input << "\" with groups {" << groups
                      << "}, expected " << want.dump();
        ok = false;
      }
    }
    passed += ok;
  }
  int skip_count = 0;
  std::string reasons;
  for (const auto& [reason, cases] : skipped) {
    // Builds one text for the summary line, with the number of cases before each reason and "; "
    // between reasons.
    skip_count += static_cast<int>(cases.size());
    reasons += (reasons.empty() ? "" : "; ") + std::to_string(cases.size()) + " " + reason;
  }
  report(title, passed, total, skip_count, reasons);
  if (!list_skipped) return;
  for (const auto& [reason, cases] : skipped)
    for (const auto& c : cases) std::cout << "  skipped (" << reason << "): " << c << "\n";
}

TEST(UrlPatternConformance, UrlPatternTestData) { run_pattern_data("urlpatterntestdata.json", true); }

// The matcher's second engine, which takes over for very long inputs,
// must give the same answers and groups.
TEST(UrlPatternConformance, UrlPatternTestDataLockstepEngine) {
  // At 0 the short inputs of the data reach the second engine as well. The setting outlasts this
  // call, hence the second one below.
  detail::set_lockstep_threshold_for_testing(0);
  // The list of skipped cases is left out here, as the other test prints it.
  run_pattern_data("urlpatterntestdata.json (lock-step matcher)", false);
  // Sets 1 << 24 = 16,777,216 for whatever runs later in the process. This is reached even when
  // the data file is missing, because the ASSERT in run_pattern_data() leaves that function alone.
  detail::set_lockstep_threshold_for_testing(std::size_t{1} << 24);
}

}  // namespace
}  // namespace tessivo::url
