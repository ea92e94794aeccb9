// URL Standard, §4.4 URL parsing, run from one state with a state override:
// the canonicalisation that the URL Pattern standard's encoding callbacks
// (its §3.1) ask of the URL parser. See url_canon.h.
//
// Each run starts in the state its component begins in and is given nothing
// but that component, so it needs the parser's percent-encode sets, path
// rules and host parser, but not the state machine that finds where a
// component ends.
#include "shell/url/url_canon.h"

#include "shell/url/url_internal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::url::detail {

namespace {

// The basic URL parser drops tabs and newlines even when it runs with a
// state override.
std::string without_tabs_or_newlines(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return classify_scheme(scheme) != SchemeType::kOther; }

int default_port_of(std::string_view scheme) { return default_port(classify_scheme(scheme)); }

std::string canonical_userinfo(std::string_view value) {
  std::string out;
  encode_all(out, value, kUserinfo);
  return out;
}

std::optional<std::string> canonical_hostname(std::string_view value) {
  // As the hostname setter of an address with a special scheme reads it:
  // the host ends at '/', '?', '#' or '\\' and what follows is dropped
  // ("example.com/path" is "example.com"), a ':' outside brackets (a port)
  // makes it invalid, and domain to ASCII applies ("café.com" becomes
  // "xn--caf-dma.com").
  if (value.empty()) return std::nullopt;
  const std::string in = without_tabs_or_newlines(value);
  std::size_t end = 0;
  bool inside_brackets = false;
  for (; end < in.size(); ++end) {
    const char c = in[end];
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  if (end == 0) return std::nullopt;
  std::string out;
  if (parse_host_into(std::string_view(in).substr(0, end), false, out)) return std::nullopt;
  return out;
}

std::optional<std::string> canonical_port(std::string_view value, std::string_view scheme) {
  // As the port setter reads it: the digits at the start, whatever follows
  // them ("80x" is 80), but at least one digit. Nothing at all (once tabs
  // and newlines are gone) is no port.
  const std::string in = without_tabs_or_newlines(value);
  if (in.empty()) return std::string();
  std::uint32_t port = 0;
  std::size_t i = 0;
  for (; i < in.size() && is_digit(static_cast<unsigned char>(in[i])); ++i) {
    port = port * 10 + static_cast<std::uint32_t>(in[i] - '0');
    if (port > 65535) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  if (static_cast<int>(port) == default_port_of(scheme)) return std::string();
  return std::to_string(port);
}

std::string canonical_path(std::string_view value) {
  const std::string in = without_tabs_or_newlines(value);
  std::string path, segment;
  // The path start state moves on to the path state, which sees a leading
  // '/' as the end of an empty first segment only if one was not consumed.
  std::size_t p = !in.empty() && in[0] == '/' ? 1 : 0;
  for (;; ++p) {
    if (p >= in.size() || in[p] == '/') {
      const bool slash = p < in.size();
      if (is_double_dot(segment)) {
        const auto last = path.rfind('/');
        if (last != std::string::npos) path.resize(last);
        if (!slash) path.push_back('/');
      } else if (is_single_dot(segment)) {
        if (!slash) path.push_back('/');
      } else {
        path.push_back('/');
        path.append(segment);
      }
      segment.clear();
      if (!slash) break;
      continue;
    }
    p = encode_run(segment, in, p, kPathSegmentOnly) - 1;
  }
  return path;
}

std::string canonical_opaque_path(std::string_view value) {
  const std::string in = without_tabs_or_newlines(value);
  std::string out;
  encode_opaque_path(out, in, 0);
  return out;
}

std::string canonical_query(std::string_view value) {
  std::string out;
  encode_all(out, without_tabs_or_newlines(value), kQuery);
  return out;
}

std::string canonical_fragment(std::string_view value) {
  std::string out;
  encode_all(out, without_tabs_or_newlines(value), kFragment);
  return out;
}

}  // namespace tessivo::url::detail
