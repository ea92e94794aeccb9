// URL Standard, §4.5 URL serializing, and the Url class that reads the
// serialisation back: the getters of §6.1 URL class, and §4.7 Origin.
//
// An address is kept as its serialisation and a few offsets into it, so
// href() costs nothing and every other getter is a slice of the one string;
// the serialiser is where those offsets are written.
#include "shell/url/url.h"

#include "shell/url/url_internal.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::url {

using namespace detail;

// The href and the offsets into it:
//
//   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
//   ^0     ^scheme_end_  ^username_end_       ^host_start_ ^host_end_        ^path_start_ ^query_start_ ^fragment_start_
//
// Without a host, username_end_ = host_start_ = host_end_ = scheme_end_ + 1.
// The "/." that keeps a host-less path starting with "//" from reading as
// an authority is not part of the path, so path_start_ is after it.
Result<Url, ParseError> Parser::serialize(const Record& r) {
  Url u;
  std::string& h = u.href_;
  const bool credentials = !r.username.empty() || !r.password.empty();
  const std::size_t size = r.scheme.size() + 3 + r.username.size() + r.password.size() + 2 + r.host.size() + 6 + 2 +
                           r.path.size() + r.query.size() + 1 + r.fragment.size() + 1;
  // Percent-encoding can make the address several times longer than the
  // input; the offsets are 32-bit.
  if (size >= kAbsent) return Unexpected(failure("address too long"));
  h.reserve(size);
  h.append(r.scheme);
  u.scheme_end_ = static_cast<std::uint32_t>(h.size());
  h.push_back(':');
  u.scheme_type_ = static_cast<std::uint8_t>(r.type);
  u.has_host_ = r.has_host;
  u.opaque_path_ = r.opaque;
  if (r.has_host) {
    h.append("//");
    if (credentials) {
      h.append(r.username);
      u.username_end_ = static_cast<std::uint32_t>(h.size());
      if (!r.password.empty()) {
        h.push_back(':');
        h.append(r.password);
      }
      h.push_back('@');
    } else {
      u.username_end_ = static_cast<std::uint32_t>(h.size());
    }
    u.host_start_ = static_cast<std::uint32_t>(h.size());
    h.append(r.host);
    u.host_end_ = static_cast<std::uint32_t>(h.size());
    if (r.port >= 0) {
      u.port_ = static_cast<std::uint16_t>(r.port);
      h.push_back(':');
      char buf[8];
      auto res = std::to_chars(buf, buf + sizeof buf, r.port);
      h.append(buf, static_cast<std::size_t>(res.ptr - buf));
    }
  } else {
    u.username_end_ = u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(h.size());
    // Without a host, a path starting with an empty segment would read back
    // as an authority; "/." keeps it a path.
    if (!r.opaque && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') h.append("/.");
  }
  u.path_start_ = static_cast<std::uint32_t>(h.size());
  h.append(r.path);
  u.query_start_ = kAbsent;
  u.fragment_start_ = kAbsent;
  if (r.has_query) {
    u.query_start_ = static_cast<std::uint32_t>(h.size());
    h.push_back('?');
    h.append(r.query);
  }
  if (r.has_fragment) {
    u.fragment_start_ = static_cast<std::uint32_t>(h.size());
    h.push_back('#');
    h.append(r.fragment);
  }
  return u;
}

// ---------------------------------------------------------------------------
// Url.

Result<Url, ParseError> Url::parse(std::string_view input, const Url* base) { return Parser::run(input, base); }

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
  if (!has_host_) return {};
  return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - (scheme_end_ + 3));
}

std::string_view Url::password() const {
  if (!has_host_ || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::optional<std::uint16_t> Url::port() const { return port_; }

std::string_view Url::path() const {
  const std::uint32_t end =
      query_start_ != kAbsent ? query_start_ : fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == kAbsent) return std::nullopt;
  const std::uint32_t end = fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kAbsent) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

bool Url::is_special() const { return scheme_type_ != static_cast<std::uint8_t>(SchemeType::kOther); }

bool Url::has_opaque_path() const { return opaque_path_; }

std::string Url::origin() const {
  switch (static_cast<SchemeType>(scheme_type_)) {
    case SchemeType::kHttp:
    case SchemeType::kHttps:
    case SchemeType::kWs:
    case SchemeType::kWss:
    case SchemeType::kFtp: {
      // Scheme, "://", host and port: the href up to the end of the port,
      // without any credentials.
      std::string out(scheme());
      out.append("://");
      out.append(href_, host_start_, path_start_ - host_start_);
      return out;
    }
    case SchemeType::kFile:
      return "null";
    case SchemeType::kOther:
      break;
  }
  if (scheme() == "blob") {
    // A blob address takes the origin of the address in its path, when that
    // is an http(s) address.
    auto inner = Url::parse(path());
    if (inner && (inner->scheme_type_ == static_cast<std::uint8_t>(SchemeType::kHttp) ||
                  inner->scheme_type_ == static_cast<std::uint8_t>(SchemeType::kHttps)))
      return inner->origin();
  }
  return "null";
}

std::string path_as_requested(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '%' && i + 2 < path.size() && is_hex(static_cast<unsigned char>(path[i + 1])) &&
        is_hex(static_cast<unsigned char>(path[i + 2]))) {
      const unsigned value = hex_value(static_cast<unsigned char>(path[i + 1])) * 16 +
                             hex_value(static_cast<unsigned char>(path[i + 2]));
      if (is_alpha(value) || is_digit(value) || value == '-' || value == '.' || value == '_' || value == '~') {
        decoded.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    decoded.push_back(static_cast<char>(c));
  }
  if (decoded.empty() || decoded.front() != '/') return decoded;

  // RFC 3986's dot-segment removal, segment by segment; a path that ends
  // in a dot segment keeps its trailing "/".
  std::vector<std::string_view> segments;
  const std::string_view rest = std::string_view(decoded).substr(1);
  for (std::size_t start = 0;;) {
    const std::size_t slash = rest.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = rest.substr(start, last ? std::string_view::npos : slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  out.reserve(decoded.size());
  for (const auto segment : segments) (out += '/') += segment;
  return out.empty() ? "/" : out;
}

}  // namespace tessivo::url
