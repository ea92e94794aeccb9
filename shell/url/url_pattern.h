// URL Pattern: compiled once from a constructor string, matched many times.
//
// Follows the URL Pattern standard (https://urlpattern.spec.whatwg.org/):
// constructor strings and init dictionaries, the standard's defaults for
// components left out, canonicalisation of the fixed text, and matching per
// component with named groups, wildcards, modifiers and "{...}" groups.
// Matching runs on a small compiled program rather than a regular-expression
// engine; custom regular-expression groups such as ":id(\\d+)" are therefore
// reported as unsupported (PatternError::unsupported) instead of compiled.
//
// A compiled pattern is immutable; matching it from several threads at once
// is safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"
#include "shell/url/url.h"

namespace tessivo::url {

struct PatternError {
  std::string reason;
  // True when the pattern is valid by the standard but uses something this
  // implementation does not do (regular-expression groups); false when the
  // text itself does not parse or canonicalise.
  bool unsupported = false;
};

// The standard's URLPatternInit dictionary: each member absent or a string.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// One component's share of a match: the component text that was matched and
// the groups it captured, in pattern order (nullopt for a group that did
// not take part, which JavaScript reports as undefined).
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// The standard's "escape a regexp string": a backslash before every
// character that means something in a regular expression, so that the text
// matches only itself.
std::string escape_regexp_string(std::string_view text);

class UrlPattern {
 public:
  // Parses a constructor string (e.g. "https://host/*"), with an optional
  // base URL string as the standard allows; an empty `base` means none.
  static Result<UrlPattern, PatternError> compile(std::string_view pattern, std::string_view base = {});
  // The same with options, and with "no base" told apart from an empty one.
  static Result<UrlPattern, PatternError> compile(std::string_view pattern, std::optional<std::string_view> base,
                                                  UrlPatternOptions options);
  // From an init dictionary; components it leaves out match anything unless
  // its base_url supplies them.
  static Result<UrlPattern, PatternError> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Does the whole address match every component?
  bool matches(const Url& address) const;
  bool matches(std::string_view address) const;  // parses first; no match if it does not parse

  // The standard's exec(): the match with its groups, or nullopt for no
  // match (including input that does not parse or canonicalise).
  std::optional<UrlPatternResult> exec(const Url& address) const;
  std::optional<UrlPatternResult> exec(std::string_view address, std::optional<std::string_view> base = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The pattern text as given, kept for tables that show it (for a pattern
  // compiled from an init dictionary, its pattern strings joined).
  const std::string& text() const;

  // Normalised component patterns, as the standard's attributes expose them.
  std::string_view protocol() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;
  std::string_view port() const;
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;

  // The compiled form, defined in url_pattern.cpp. Copies of a pattern
  // share it, so passing patterns around by value is cheap.
  struct Compiled;

 private:
  // Patterns come only from compile(), so every one has a compiled form.
  UrlPattern() = default;

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace tessivo::url
