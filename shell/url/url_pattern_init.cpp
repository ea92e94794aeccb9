// URL Pattern standard, §3.2 URLPatternInit processing.
//
// The same steps serve a pattern and an address to match (`pattern` true or
// false below). In both, a base URL fills in the components the dictionary
// leaves out. For a pattern, text taken from the base URL is escaped so that
// it matches only itself; for an address, the components are canonicalised
// as the URL parser would have left them.
#include "shell/url/url_pattern_internal.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/url/url.h"
#include "shell/url/url_canon.h"

namespace tessivo::url::detail {

namespace {

// Turns an init dictionary into the component values that are compiled or matched. process_init
// first takes what it can from the base URL, then lets the components the dictionary does give
// overwrite the result, with the protocol settled first because port and pathname depend on it.
// is_absolute_pathname decides whether a pathname must be joined to the base path; in a pattern,
// "\/" and "{/" also count as starting with a slash. The first failure ends the work with an
// error.
bool is_absolute_pathname(std::string_view input, bool pattern) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (!pattern || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

}  // namespace

Result<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init, bool pattern) {
  UrlPatternInit result;
  if (!pattern) {
    // Matching starts every component from the empty string.
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = "";
  }
  auto base_string = [&](std::string_view s) { return pattern ? escape_pattern_string(s) : std::string(s); };
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return pattern_error("base URL does not parse: " + parsed.error().reason);
    base = std::move(*parsed);
    // A component is inherited only if neither it nor a more significant one was given. With just
    // a pathname in the dictionary, protocol, hostname and port come from the base, while search
    // and hash stay unset for a pattern and empty for an address.
    if (!init.protocol) result.protocol = base_string(base->scheme());
    // Credentials are taken over for an address only; a pattern leaves them unset, so a base URL's
    // username does not become a requirement.
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = base_string(base->username());
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
      result.password = base_string(base->password());
    if (!init.protocol && !init.hostname) result.hostname = base_string(base->host().value_or(""));
    if (!init.protocol && !init.hostname && !init.port)
      result.port = base->port() ? std::to_string(*base->port()) : std::string();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) result.pathname = base_string(base->path());
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = base_string(base->query().value_or(""));
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
      result.hash = base_string(base->fragment().value_or(""));
  }
  if (init.protocol) {
    std::string_view v = *init.protocol;
    // Both "https:" and "https" are accepted, and one trailing colon is dropped.
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    if (pattern || v.empty()) {
      result.protocol = std::string(v);
    } else {
      auto c = encode_protocol(v);
      if (!c) return pattern_error("invalid protocol");
      result.protocol = std::move(*c);
    }
  }
  if (init.username) result.username = pattern ? *init.username : detail::canonical_userinfo(*init.username);
  if (init.password) result.password = pattern ? *init.password : detail::canonical_userinfo(*init.password);
  if (init.hostname) {
    if (pattern || init.hostname->empty()) {
      result.hostname = *init.hostname;
    } else {
      auto c = detail::canonical_hostname(*init.hostname);
      if (!c) return pattern_error("invalid hostname");
      result.hostname = std::move(*c);
    }
  }
  if (init.port) {
    if (pattern || init.port->empty()) {
      result.port = *init.port;
    } else {
      // Uses the protocol as already settled above, whether given or inherited.
      auto c = detail::canonical_port(*init.port, result.protocol.value_or(""));
      if (!c) return pattern_error("invalid port");
      result.port = std::move(*c);
    }
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: "c" against
    // "/a/b" gives "/a/c". An opaque base path has no segments to join to, so the pathname is then
    // left as it is.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(*result.pathname, pattern)) {
      const std::string base_path = base_string(base->path());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
    }
    if (!pattern && !result.pathname->empty()) {
      const std::string& protocol = result.protocol.value_or("");
      // An empty protocol is treated like a special one, so the text is read as a segmented path.
      // encode_pathname looks at the first character, which the emptiness check above guarantees.
      if (protocol.empty() || detail::is_special_scheme(protocol))
        result.pathname = *encode_pathname(*result.pathname);
      else
        result.pathname = detail::canonical_opaque_path(*result.pathname);
    }
  }
  auto strip = [](std::string_view v, char lead) {
    if (!v.empty() && v.front() == lead) v.remove_prefix(1);
    return v;
  };
  if (init.search) {
    const auto v = strip(*init.search, '?');
    result.search = pattern || v.empty() ? std::string(v) : detail::canonical_query(v);
  }
  if (init.hash) {
    const auto v = strip(*init.hash, '#');
    result.hash = pattern || v.empty() ? std::string(v) : detail::canonical_fragment(v);
  }
  return result;
}

}  // namespace tessivo::url::detail
