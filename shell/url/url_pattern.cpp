// The URL Pattern standard: tokenizer, pattern-string parser, constructor
// string parser, init processing and matching.
#include "shell/url/url_pattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "shell/url/url_canon.h"
#include "shell/url/url_pattern_internal.h"

namespace tessivo::url {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------
// Processing an init dictionary, for a pattern (`pattern` true) or for an
// address to match.

bool is_absolute_pathname(std::string_view input, bool pattern) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (!pattern || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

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
    if (!init.protocol) result.protocol = base_string(base->scheme());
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
      auto c = detail::canonical_port(*init.port, result.protocol.value_or(""));
      if (!c) return pattern_error("invalid port");
      result.port = std::move(*c);
    }
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(*result.pathname, pattern)) {
      const std::string base_path = base_string(base->path());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
    }
    if (!pattern && !result.pathname->empty()) {
      const std::string& protocol = result.protocol.value_or("");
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

}  // namespace

// ---------------------------------------------------------------------------
// UrlPattern.

// Hidden like the components it holds, which the compiler would otherwise
// warn about (see url_pattern_internal.h).
struct [[gnu::visibility("hidden")]] UrlPattern::Compiled {
  std::string text;
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

Result<std::shared_ptr<UrlPattern::Compiled>, PatternError> create(const UrlPatternInit& init, UrlPatternOptions options);

}  // namespace

Result<UrlPattern, PatternError> UrlPattern::compile(std::string_view pattern, std::string_view base) {
  return compile(pattern, base.empty() ? std::nullopt : std::optional(base), UrlPatternOptions{});
}

Result<UrlPattern, PatternError> UrlPattern::compile(std::string_view pattern, std::optional<std::string_view> base,
                                                     UrlPatternOptions options) {
  auto init = ConstructorStringParser(pattern).parse();
  if (!init) return Unexpected(init.error());
  if (!base && !init->protocol) return pattern_error("a relative pattern needs a base URL");
  if (base) init->base_url = std::string(*base);
  auto compiled = create(*init, options);
  if (!compiled) return Unexpected(compiled.error());
  (*compiled)->text = pattern;
  UrlPattern p;
  p.compiled_ = std::move(*compiled);
  return p;
}

Result<UrlPattern, PatternError> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  auto compiled = create(init, options);
  if (!compiled) return Unexpected(compiled.error());
  auto& c = **compiled;
  c.text = c.protocol.pattern_string + "://" + c.username.pattern_string + ":" + c.password.pattern_string + "@" +
           c.hostname.pattern_string + ":" + c.port.pattern_string + c.pathname.pattern_string + "?" +
           c.search.pattern_string + "#" + c.hash.pattern_string;
  UrlPattern p;
  p.compiled_ = std::move(*compiled);
  return p;
}

namespace {

Result<std::shared_ptr<UrlPattern::Compiled>, PatternError> create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed_or = process_init(init, true);
  if (!processed_or) return Unexpected(processed_or.error());
  UrlPatternInit& p = *processed_or;
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*member) *member = "*";
  if (detail::is_special_scheme(*p.protocol) && *p.port == std::to_string(detail::default_port_of(*p.protocol)))
    p.port = "";

  auto c = std::make_shared<UrlPattern::Compiled>();
  auto build = [](Component& out, const std::string& text, Encoder encoder, const Options& o) -> std::optional<PatternError> {
    auto r = compile_component(text, encoder, o);
    if (!r) return r.error();
    out = std::move(*r);
    return std::nullopt;
  };
  Options with_case = kDefaultOptions;
  with_case.ignore_case = options.ignore_case;
  const std::string& host = *p.hostname;
  const bool ipv6 = host.size() >= 2 && (host[0] == '[' || ((host[0] == '{' || host[0] == '\\') && host[1] == '['));
  if (auto e = build(c->protocol, *p.protocol, encode_protocol, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->username, *p.username, encode_userinfo, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->password, *p.password, encode_userinfo, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->hostname, host, ipv6 ? encode_ipv6_hostname : encode_hostname, kHostnameOptions))
    return Unexpected(*e);
  if (auto e = build(c->port, *p.port, encode_port, kDefaultOptions)) return Unexpected(*e);
  if (protocol_matches_special_scheme(c->protocol)) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    if (auto e = build(c->pathname, *p.pathname, encode_pathname, path_options)) return Unexpected(*e);
  } else {
    if (auto e = build(c->pathname, *p.pathname, encode_opaque_pathname, with_case)) return Unexpected(*e);
  }
  if (auto e = build(c->search, *p.search, encode_search, with_case)) return Unexpected(*e);
  if (auto e = build(c->hash, *p.hash, encode_hash, with_case)) return Unexpected(*e);
  return c;
}

// The eight component strings an address is matched on.
struct Subject {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
  char port_buffer[8];
};

void fill_subject(const Url& u, Subject& s) {
  s.protocol = u.scheme();
  s.username = u.username();
  s.password = u.password();
  s.hostname = u.host().value_or(std::string_view{});
  if (auto port = u.port()) {
    const auto r = std::to_chars(s.port_buffer, s.port_buffer + sizeof s.port_buffer, *port);
    s.port = std::string_view(s.port_buffer, static_cast<std::size_t>(r.ptr - s.port_buffer));
  } else {
    s.port = {};
  }
  s.pathname = u.path();
  s.search = u.query().value_or(std::string_view{});
  s.hash = u.fragment().value_or(std::string_view{});
}

bool test_subject(const UrlPattern::Compiled& c, const Subject& s) {
  return c.protocol.test(s.protocol) && c.hostname.test(s.hostname) && c.port.test(s.port) &&
         c.pathname.test(s.pathname) && c.search.test(s.search) && c.hash.test(s.hash) &&
         c.username.test(s.username) && c.password.test(s.password);
}

std::optional<UrlPatternResult> exec_subject(const UrlPattern::Compiled& c, const Subject& s) {
  UrlPatternResult r;
  const std::pair<const Component*, std::pair<std::string_view, UrlPatternComponentResult*>> steps[] = {
      {&c.protocol, {s.protocol, &r.protocol}}, {&c.username, {s.username, &r.username}},
      {&c.password, {s.password, &r.password}}, {&c.hostname, {s.hostname, &r.hostname}},
      {&c.port, {s.port, &r.port}},             {&c.pathname, {s.pathname, &r.pathname}},
      {&c.search, {s.search, &r.search}},       {&c.hash, {s.hash, &r.hash}},
  };
  for (const auto& [component, target] : steps) {
    auto m = component->exec(target.first);
    if (!m) return std::nullopt;
    *target.second = std::move(*m);
  }
  return r;
}

}  // namespace

bool UrlPattern::matches(const Url& address) const {
  Subject s;
  fill_subject(address, s);
  return test_subject(*compiled_, s);
}

bool UrlPattern::matches(std::string_view address) const {
  auto u = Url::parse(address);
  return u && matches(*u);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& address) const {
  Subject s;
  fill_subject(address, s);
  return exec_subject(*compiled_, s);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view address, std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    auto b = Url::parse(*base);
    if (!b) return std::nullopt;
    base_url = std::move(*b);
  }
  auto u = Url::parse(address, base_url ? &*base_url : nullptr);
  if (!u) return std::nullopt;
  return exec(*u);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = process_init(input, false);
  if (!processed) return std::nullopt;
  Subject s;
  s.protocol = *processed->protocol;
  s.username = *processed->username;
  s.password = *processed->password;
  s.hostname = *processed->hostname;
  s.port = *processed->port;
  s.pathname = *processed->pathname;
  s.search = *processed->search;
  s.hash = *processed->hash;
  return exec_subject(*compiled_, s);
}

const std::string& UrlPattern::text() const { return compiled_->text; }
std::string_view UrlPattern::protocol() const { return compiled_->protocol.pattern_string; }
std::string_view UrlPattern::username() const { return compiled_->username.pattern_string; }
std::string_view UrlPattern::password() const { return compiled_->password.pattern_string; }
std::string_view UrlPattern::hostname() const { return compiled_->hostname.pattern_string; }
std::string_view UrlPattern::port() const { return compiled_->port.pattern_string; }
std::string_view UrlPattern::pathname() const { return compiled_->pathname.pattern_string; }
std::string_view UrlPattern::search() const { return compiled_->search.pattern_string; }
std::string_view UrlPattern::hash() const { return compiled_->hash.pattern_string; }

}  // namespace tessivo::url
