// URL Pattern standard, §1.2 The URLPattern class, with the create and match
// steps of §1.4 High-level operations.
//
// Compiling does all the work that can be done once: a compiled pattern is
// eight components, each with its normalised pattern string and either a
// shape that needs no matching machine or a program for one, and copies of
// a UrlPattern share it. Matching a parsed Url then takes the address's
// components as views into its href, without copying them.
#include "shell/url/url_pattern.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/url/url_canon.h"
#include "shell/url/url_pattern_internal.h"

namespace tessivo::url {

using namespace detail;

// Hidden, like the components it holds: GCC warns about a type that is more
// visible than its fields (see url_pattern_internal.h).
struct [[gnu::visibility("hidden")]] UrlPattern::Compiled {
  // Left empty by create(); both full compile() overloads fill it in before the pattern is handed
  // out, since UrlPattern holds a pointer to const from then on.
  std::string text;
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// Returns a pointer to non-const so that the callers can still set `text`, the one field that
// create() does not fill.
Result<std::shared_ptr<UrlPattern::Compiled>, PatternError> create(const UrlPatternInit& init, UrlPatternOptions options);

}  // namespace

Result<UrlPattern, PatternError> UrlPattern::compile(std::string_view pattern, std::string_view base) {
  return compile(pattern, base.empty() ? std::nullopt : std::optional(base), UrlPatternOptions{});
}

Result<UrlPattern, PatternError> UrlPattern::compile(std::string_view pattern, std::optional<std::string_view> base,
                                                     UrlPatternOptions options) {
  auto init = ConstructorStringParser(pattern).parse();
  if (!init) return Unexpected(init.error());
  // Tests only whether a base was passed, so an empty but present one gets past this point and
  // goes on to create() as the init's base_url.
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

// Normalises the init, fills its gaps, then compiles the components one by one. The first failure
// returns its error, and the half-built Compiled goes away with its shared_ptr.
Result<std::shared_ptr<UrlPattern::Compiled>, PatternError> create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed_or = process_init(init, true);
  if (!processed_or) return Unexpected(processed_or.error());
  UrlPatternInit& p = *processed_or;
  // Has to come after process_init, which may take members from the base URL, and before the code
  // below, which dereferences every member unchecked.
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*member) *member = "*";
  // A parsed Url reports no port when it is the scheme's default, and fill_subject turns that into
  // an empty string. A pattern with protocol "https" and port "443" would therefore match no
  // parsed address unless its port became "" too. The comparison is on the exact port text.
  if (detail::is_special_scheme(*p.protocol) && *p.port == std::to_string(detail::default_port_of(*p.protocol)))
    p.port = "";

  auto c = std::make_shared<UrlPattern::Compiled>();
  // The result is inverted compared with Result: nullopt means success, and a value is the error.
  // `out` is assigned only on success.
  auto build = [](Component& out, const std::string& text, Encoder encoder, const Options& o) -> std::optional<PatternError> {
    auto r = compile_component(text, encoder, o);
    if (!r) return r.error();
    out = std::move(*r);
    return std::nullopt;
  };
  // ignore_case reaches only pathname, search and hash; the other five components are built with
  // fixed options.
  Options with_case = kDefaultOptions;
  with_case.ignore_case = options.ignore_case;
  const std::string& host = *p.hostname;
  // True for a host that starts with "[", "{[" or "\[", such as "[::1]". The size test comes first
  // so that reading host[1] stays in range; a lone "*" gives false.
  const bool ipv6 = host.size() >= 2 && (host[0] == '[' || ((host[0] == '{' || host[0] == '\\') && host[1] == '['));
  if (auto e = build(c->protocol, *p.protocol, encode_protocol, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->username, *p.username, encode_userinfo, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->password, *p.password, encode_userinfo, kDefaultOptions)) return Unexpected(*e);
  if (auto e = build(c->hostname, host, ipv6 ? encode_ipv6_hostname : encode_hostname, kHostnameOptions))
    return Unexpected(*e);
  if (auto e = build(c->port, *p.port, encode_port, kDefaultOptions)) return Unexpected(*e);
  // Asks the compiled protocol component, not its text, so protocol must be built before pathname.
  // The answer picks both the encoder and the options for the path.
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
  // All views are borrowed, from the Url's href or from a processed init, so that source must
  // outlive the Subject.
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
  // Backs `port` when it comes from a Url. A copied Subject would still have its `port` pointing
  // into the original's buffer.
  char port_buffer[8];
};

void fill_subject(const Url& u, Subject& s) {
  s.protocol = u.scheme();
  s.username = u.username();
  s.password = u.password();
  s.hostname = u.host().value_or(std::string_view{});
  if (auto port = u.port()) {
    // The parser rejects ports above 65535, so at most five digits are written and the buffer has
    // room. No terminator is added; the view's length marks the end.
    const auto r = std::to_chars(s.port_buffer, s.port_buffer + sizeof s.port_buffer, *port);
    s.port = std::string_view(s.port_buffer, static_cast<std::size_t>(r.ptr - s.port_buffer));
  } else {
    s.port = {};
  }
  s.pathname = u.path();
  s.search = u.query().value_or(std::string_view{});
  s.hash = u.fragment().value_or(std::string_view{});
}

// Yes-or-no counterpart of exec_subject that collects no groups. It stops at the first component
// that fails, and the order of the tests does not affect the answer.
bool test_subject(const UrlPattern::Compiled& c, const Subject& s) {
  return c.protocol.test(s.protocol) && c.hostname.test(s.hostname) && c.port.test(s.port) &&
         c.pathname.test(s.pathname) && c.search.test(s.search) && c.hash.test(s.hash) &&
         c.username.test(s.username) && c.password.test(s.password);
}

std::optional<UrlPatternResult> exec_subject(const UrlPattern::Compiled& c, const Subject& s) {
  UrlPatternResult r;
  // Pairs each component with its input and its slot in `r`. The slots are raw pointers into `r`,
  // so `r` must stay in place until the loop is done.
  const std::pair<const Component*, std::pair<std::string_view, UrlPatternComponentResult*>> steps[] = {
      {&c.protocol, {s.protocol, &r.protocol}}, {&c.username, {s.username, &r.username}},
      {&c.password, {s.password, &r.password}}, {&c.hostname, {s.hostname, &r.hostname}},
      {&c.port, {s.port, &r.port}},             {&c.pathname, {s.pathname, &r.pathname}},
      {&c.search, {s.search, &r.search}},       {&c.hash, {s.hash, &r.hash}},
  };
  for (const auto& [component, target] : steps) {
    auto m = component->exec(target.first);
    // One failing component discards the groups gathered so far; a partial result is never
    // returned.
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

// Parsed without a base, so a relative address such as "/a" does not match, whatever the pattern.
bool UrlPattern::matches(std::string_view address) const {
  auto u = Url::parse(address);
  return u && matches(*u);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& address) const {
  Subject s;
  fill_subject(address, s);
  return exec_subject(*compiled_, s);
}

// The base is parsed first, and a bad one means no match even if the address is absolute. An empty
// string counts as a base here and fails to parse, unlike in the two-argument compile(), where it
// means none.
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

// Matches the init's components directly, without building a Url. `processed` owns the strings
// that the Subject views, so it has to live until exec_subject returns. Each member is
// dereferenced unchecked, which relies on process_init leaving none absent when its flag is false.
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

// This reference and the views below point into the shared Compiled, so they stay valid as long as
// some copy of the pattern exists.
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
