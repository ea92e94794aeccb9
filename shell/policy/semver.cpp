/*
 * Splits a version text from its far end inwards: build metadata, then pre-release, then the three
 * numbers. Each piece is checked as it is cut, and the first failure ends the parse with a message
 * naming the piece. What parses is written back by to_string character for character, as leading
 * zeros and empty suffixes are refused.
 */
#include "shell/policy/semver.h"

#include <charconv>

namespace tessivo::shell {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty() || !all_digits(part)) return fail(std::string(what) + " is not a number");
  if (part.size() > 1 && part[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits get this far, so a failure here means overflow: 18446744073709551616 is one too
  // many.
  if (ec != std::errc() || end != part.data() + part.size()) return fail(std::string(what) + " is too large");
  return value;
}

// Dot-separated, non-empty identifiers; numeric ones without leading zeros
// when `numeric_rule` (pre-release) asks for it.
Result<void> check_identifiers(std::string_view list, bool numeric_rule, std::string_view what) {
  if (list.empty()) return fail(std::string(what) + " is empty");
  std::size_t start = 0;
  while (true) {
    std::size_t dot = list.find('.', start);
    std::string_view id = list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return fail(std::string(what) + " has an empty identifier");
    for (char c : id)
      if (!is_identifier_char(c)) return fail(std::string(what) + " has an invalid character");
    // "0" and "0a" pass, "01" does not; build metadata may hold "01".
    if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id))
      return fail(std::string(what) + " has a leading zero");
    if (dot == std::string_view::npos) return {};
    // After a trailing dot this equals the list's size, where substr still gives an empty
    // identifier: "a." is refused above.
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The plus goes first because build metadata may hold dashes: "1.0.0+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (auto ok = check_identifiers(v.build, false, "build metadata"); !ok) return Unexpected(ok.error());
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (auto ok = check_identifiers(v.pre, true, "pre-release"); !ok) return Unexpected(ok.error());
    core = core.substr(0, dash);
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return fail("expected major.minor.patch");
    parts[i] = core.substr(0, dot);
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  const char* names[3] = {"major version", "minor version", "patch version"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n) return Unexpected(n.error());
    *fields[i] = *n;
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) s += '-' + pre;
  if (!build.empty()) s += '+' + build;
  return s;
}

}  // namespace tessivo::shell
