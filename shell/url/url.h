// WHATWG URL: parsing, serialisation and component access.
//
// Every address the program judges (the service origin, navigations, the
// access check's page address) goes through this parser, so that the
// program and the engine agree on what an address means.
//
// Parsing is safe from several threads at once; a parsed Url is an
// immutable value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tessivo::url {

struct ParseError {
  std::string reason;  // short, English, e.g. "invalid host"
};

// The standard's host parser on its own, giving the serialised host. With
// is_opaque false (hosts of special schemes) the input is percent-decoded,
// mapped through IDNA and read as IPv4 when it ends in a number; with
// is_opaque true it is an opaque host. Brackets make it an IPv6 address.
Result<std::string, ParseError> parse_host(std::string_view input, bool is_opaque = false);

// A path as the server receives it once the network stack has normalised
// it: percent-escapes of unreserved characters (letters, digits, "-", ".",
// "_", "~") decoded, then "." and ".." segments resolved. A rule on paths
// compares this form, or "/a/%63" would get past a rule on "/a/c" and
// still reach it. An opaque path (no leading "/") only has its escapes
// decoded.
std::string path_as_requested(std::string_view path);

class Url {
 public:
  // The basic URL parser with no state override. `base` is used for
  // relative input; without it, input must be absolute.
  static Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  // The whole serialisation, fragment included.
  const std::string& href() const { return href_; }
  // Without the trailing ':'.
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  // The serialised host (IPv6 in brackets); nullopt for a null host.
  std::optional<std::string_view> host() const;
  std::optional<std::uint16_t> port() const;
  // The serialised path: an opaque path as is, otherwise "/" + segments.
  std::string_view path() const;
  // Without the leading '?' / '#'; nullopt when null (an empty one is "").
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  // The serialised origin: "scheme://host[:port]" for tuple origins, "null" otherwise.
  std::string origin() const;

  bool is_special() const;
  bool has_opaque_path() const;

 private:
  // Offsets into href_; see url.cpp for the layout.
  std::string href_;
  std::uint32_t scheme_end_ = 0;     // index of ':'
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = UINT32_MAX;     // index of '?', or UINT32_MAX without a query
  std::uint32_t fragment_start_ = UINT32_MAX;  // index of '#', or UINT32_MAX without a fragment
  std::optional<std::uint16_t> port_;
  std::uint8_t scheme_type_ = 0;  // which special scheme, if any; see url_internal.h
  bool has_host_ = false;
  bool opaque_path_ = false;
  friend class Parser;
};

}  // namespace tessivo::url
