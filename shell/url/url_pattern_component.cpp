// URL Pattern standard, §1.5 Internals: compiling a component, and whether a
// protocol component matches a special scheme; with §3.1 Encoding callbacks.
//
// Compiling a component also picks its shape (see Component), so that the
// exact and prefix patterns nearly every real pattern consists of are tested
// without the matching machine. Most of the encoding callbacks hand their
// piece of fixed text to a run of the URL parser from the matching state
// (url_canon.h), so that a pattern's fixed text is canonicalised exactly as
// the addresses matched against it are.
#include "shell/url/url_pattern_internal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/url/url.h"
#include "shell/url/url_canon.h"

namespace tessivo::url::detail {

Result<Component, PatternError> compile_component(std::string_view input, Encoder encoder, const Options& options) {
  auto parts = PatternParser(options, encoder).parse(input);
  if (!parts) return Unexpected(parts.error());
  Component c;
  c.pattern_string = generate_pattern_string(*parts, options);
  c.ignore_case = options.ignore_case;
  for (const Part& p : *parts) {
    if (p.type == PartType::kRegexp) {
      return Unexpected(PatternError{"regular-expression groups such as \"(" + p.value + ")\" are not supported", true});
    }
    if (p.type != PartType::kFixedText) c.names.push_back(p.name);
  }
  // Leading fixed text, then at most one plain trailing wildcard, is the
  // shape nearly every real pattern component has.
  std::string literal;
  std::size_t i = 0;
  while (i < parts->size() && (*parts)[i].type == PartType::kFixedText && (*parts)[i].modifier == Modifier::kNone)
    literal += (*parts)[i++].value;
  if (i == parts->size()) {
    c.shape = Component::Shape::kExact;
    c.literal = std::move(literal);
  } else if (i + 1 == parts->size() && (*parts)[i].type == PartType::kFullWildcard &&
             (*parts)[i].modifier == Modifier::kNone && (*parts)[i].suffix.empty()) {
    c.shape = Component::Shape::kPrefix;
    c.literal = std::move(literal) + (*parts)[i].prefix;
  }
  c.program.emplace(*parts, options);
  return c;
}

// The encoding callbacks.

std::optional<std::string> encode_protocol(std::string_view value) {
  auto u = Url::parse(std::string(value) + "://dummy.test");
  if (!u) return std::nullopt;
  return std::string(u->scheme());
}
std::optional<std::string> encode_userinfo(std::string_view value) { return detail::canonical_userinfo(value); }
std::optional<std::string> encode_hostname(std::string_view value) { return detail::canonical_hostname(value); }
std::optional<std::string> encode_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if (!hex && c != '[' && c != ']' && c != ':') return std::nullopt;
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c);
  }
  return out;
}
std::optional<std::string> encode_port(std::string_view value) { return detail::canonical_port(value, {}); }
std::optional<std::string> encode_pathname(std::string_view value) {
  // The path parser would add a leading '/' to a piece of a path; "/-"
  // keeps a piece like "." from being read as a dot segment, and both go
  // again afterwards.
  const bool leading_slash = value.front() == '/';
  std::string result = detail::canonical_path(leading_slash ? std::string(value) : "/-" + std::string(value));
  if (!leading_slash) result.erase(0, 2);
  return result;
}
std::optional<std::string> encode_opaque_pathname(std::string_view value) { return detail::canonical_opaque_path(value); }
std::optional<std::string> encode_search(std::string_view value) { return detail::canonical_query(value); }
std::optional<std::string> encode_hash(std::string_view value) { return detail::canonical_fragment(value); }

bool protocol_matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (protocol.test(scheme)) return true;
  return false;
}

}  // namespace tessivo::url::detail
