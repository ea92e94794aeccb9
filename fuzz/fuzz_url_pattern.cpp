// URL Pattern compilation and matching on arbitrary text. The access table
// compiles patterns and matches every calling page's address against them,
// so neither step may crash, hang or read out of bounds, whatever the text.
//
// Two input forms. Text that parses as a JSON object is read like an entry
// of the web-platform-tests data: {"pattern": [p, base or options…],
// "inputs": [input, base]}, where p and input are constructor strings or
// init dictionaries. Anything else is "pattern\naddress[\nbase]" in plain
// bytes, the form the mutator does best with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/check.h"
#include "shell/url/url_pattern.h"

namespace {

using Json = nlohmann::json;
using tessivo::url::Url;
using tessivo::url::UrlPattern;
using tessivo::url::UrlPatternInit;
using tessivo::url::UrlPatternOptions;
using tessivo::url::UrlPatternResult;

// Reads every captured group, so that a group whose bounds are wrong shows
// up under AddressSanitizer.
void read_result(const std::optional<UrlPatternResult>& result) {
  if (!result) return;
  std::size_t total = 0;
  for (const auto* component : {&result->protocol, &result->username, &result->password, &result->hostname,
                                &result->port, &result->pathname, &result->search, &result->hash}) {
    total += component->input.size();
    for (const auto& [name, value] : component->groups) total += name.size() + (value ? value->size() : 0);
  }
  [[maybe_unused]] static volatile std::size_t sink;
  sink = total;
}

void read_pattern(const UrlPattern& pattern) {
  std::size_t total = pattern.text().size();
  for (auto part : {pattern.protocol(), pattern.username(), pattern.password(), pattern.hostname(), pattern.port(),
                    pattern.pathname(), pattern.search(), pattern.hash()})
    for (char c : part) total += static_cast<unsigned char>(c);
  [[maybe_unused]] static volatile std::size_t sink;
  sink = total;
}

void match_text(const UrlPattern& pattern, std::string_view address, std::optional<std::string_view> base) {
  const bool matched = pattern.matches(address);
  auto result = pattern.exec(address);
  // Both parse the address the same way, so they agree on it.
  tessivo::fuzz::require(matched == result.has_value(), "matches() and exec() agree");
  read_result(result);
  if (auto parsed = Url::parse(address)) {
    tessivo::fuzz::require(pattern.matches(*parsed) == matched, "a parsed address matches as its text does");
    read_result(pattern.exec(*parsed));
  }
  if (base) read_result(pattern.exec(address, base));
}

std::optional<UrlPatternInit> init_from(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  UrlPatternInit init;
  const std::pair<const char*, std::optional<std::string>*> members[] = {
      {"protocol", &init.protocol}, {"username", &init.username}, {"password", &init.password},
      {"hostname", &init.hostname}, {"port", &init.port},         {"pathname", &init.pathname},
      {"search", &init.search},     {"hash", &init.hash},         {"baseURL", &init.base_url}};
  for (const auto& [name, member] : members)
    if (auto it = object.find(name); it != object.end() && it->is_string()) *member = it->get<std::string>();
  return init;
}

void run_structured(const Json& entry) {
  auto pattern_args = entry.find("pattern");
  if (pattern_args == entry.end() || !pattern_args->is_array() || pattern_args->empty()) return;
  const Json& first = (*pattern_args)[0];
  UrlPatternOptions options;
  std::optional<std::string> base;
  for (std::size_t i = 1; i < pattern_args->size(); ++i) {
    const Json& extra = (*pattern_args)[i];
    if (extra.is_string()) base = extra.get<std::string>();
    if (extra.is_object())
      if (auto it = extra.find("ignoreCase"); it != extra.end() && it->is_boolean()) options.ignore_case = it->get<bool>();
  }

  std::optional<UrlPattern> pattern;
  if (first.is_string()) {
    auto compiled = UrlPattern::compile(first.get<std::string>(), base ? std::optional<std::string_view>(*base)
                                                                       : std::nullopt, options);
    if (compiled) pattern = std::move(*compiled);
  } else if (auto init = init_from(first)) {
    auto compiled = UrlPattern::compile(*init, options);
    if (compiled) pattern = std::move(*compiled);
  }
  if (!pattern) return;
  read_pattern(*pattern);

  auto inputs = entry.find("inputs");
  if (inputs == entry.end() || !inputs->is_array() || inputs->empty()) return;
  const Json& input = (*inputs)[0];
  std::optional<std::string> input_base;
  if (inputs->size() > 1 && (*inputs)[1].is_string()) input_base = (*inputs)[1].get<std::string>();
  if (input.is_string()) {
    const auto text = input.get<std::string>();
    match_text(*pattern, text, input_base);
  } else if (auto init = init_from(input)) {
    read_result(pattern->exec(*init));
  }
}

void run_plain(std::string_view input) {
  const std::size_t first_break = input.find('\n');
  const std::string_view pattern_text = input.substr(0, first_break);
  std::string_view address, base;
  if (first_break != std::string_view::npos) {
    address = input.substr(first_break + 1);
    if (const std::size_t second = address.find('\n'); second != std::string_view::npos) {
      base = address.substr(second + 1);
      address = address.substr(0, second);
    }
  }
  const std::optional<std::string_view> given_base =
      base.empty() ? std::nullopt : std::optional<std::string_view>(base);
  for (bool ignore_case : {false, true}) {
    auto pattern = UrlPattern::compile(pattern_text, given_base, UrlPatternOptions{.ignore_case = ignore_case});
    if (!pattern) continue;
    read_pattern(*pattern);
    match_text(*pattern, address, given_base);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = tessivo::fuzz::as_text(data, size);
  if (!input.empty() && input.front() == '{') {
    const Json entry = Json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (entry.is_object()) {
      run_structured(entry);
      return 0;
    }
  }
  run_plain(input);
  return 0;
}
