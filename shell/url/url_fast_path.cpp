// URL Standard, §4.4 URL parsing, for the addresses the program parses most:
// "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" with a
// special scheme other than file, an ASCII domain, an IPv4 or an IPv6 host,
// and nothing to percent-encode. Such an address serialises to itself, but
// for the scheme and a domain lower-cased, an IP address as the host parser
// writes it and the "/" of an empty path, so the input is copied once and
// the offsets noted as it is read.
//
// At the first byte it does not handle (anything the state machine would
// percent-encode, a non-ASCII or percent-encoded host, empty credentials, a
// default or oddly written port, a backslash, a dot segment, a tab, space,
// control or non-ASCII byte) the fast path gives up and the state machine
// reads the input from its start: the addresses that come this far and
// then leave are rare, and re-reading their first bytes costs less than
// handing over mid-way would. Whatever it accepts, it must write exactly
// what the state machine writes: url_test.cpp and fuzz_url hold the two
// together.
#include "shell/url/url_internal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::url {

using namespace detail;

namespace {

// How the host's bytes are read: a domain keeps kDomainByte bytes as they
// are (upper-case letters lower-cased), and anything else ends it: what is
// not printable ASCII or is a forbidden domain code point.
enum : std::uint8_t { kDomainByte = 0, kUpperCase = 1, kNotDomain = 2 };

constexpr std::array<std::uint8_t, 256> make_domain_bytes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c < 0x21 || c > 0x7E || is_forbidden_domain(c)) t[c] = kNotDomain;
    else if (c >= 'A' && c <= 'Z') t[c] = kUpperCase;
  }
  return t;
}
constexpr auto kDomainBytes = make_domain_bytes();

// The end of the run of bytes from s[p] whose entry in `t` is 0, four
// bytes to a step while it lasts.
inline std::size_t run_end(const unsigned char* s, std::size_t p, std::size_t n,
                           const std::array<std::uint8_t, 256>& t) {
  while (p + 4 <= n && !(t[s[p]] | t[s[p + 1]] | t[s[p + 2]] | t[s[p + 3]])) p += 4;
  while (p < n && !t[s[p]]) ++p;
  return p;
}

// How a special address's path is read: bytes copied as they are, '/'
// included, run on; '.' and '%' stop the run to be looked at, since a
// segment that starts with one may be a dot segment; the rest ends it.
enum : std::uint8_t { kPathRun = 0, kPathLook = 1, kPathEnd = 2 };

constexpr std::array<std::uint8_t, 256> make_path_bytes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = kSpecialPathSegment.of[c] == kCopy || c == '/' ? kPathRun : kPathEnd;
  t['.'] = t['%'] = kPathLook;
  return t;
}
constexpr auto kPathBytes = make_path_bytes();

// An IPv4 address as the serialiser writes one: four decimal numbers up to
// 255, without leading zeros. Any other spelling ("0x7f.1", "010.0.0.1",
// "1.2.3.4.") goes through the host parser, which rewrites it.
bool is_serialised_ipv4(std::string_view h) {
  std::size_t i = 0;
  for (int part = 1;; ++part) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < h.size() && i - start < 3 && is_digit(static_cast<unsigned char>(h[i])))
      value = value * 10 + static_cast<unsigned>(h[i++] - '0');
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && h[start] == '0')) return false;
    if (i == h.size()) return part == 4;
    if (h[i] != '.' || part == 4) return false;
    ++i;
  }
}

}  // namespace

bool Parser::run_fast(std::string_view in, Url& u) {
  const std::size_t n = in.size();
  if (n >= kAbsent / 4) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());

  // The scheme, and "//" after it. A leading space or control byte is not
  // a letter, so input the state machine would trim never gets past here.
  std::size_t p = 0;
  char scheme[5];
  bool upper_scheme = false, upper_host = false;
  while (p < n && p < sizeof scheme && is_alpha(s[p])) {
    upper_scheme |= s[p] < 'a';
    scheme[p] = to_lower(static_cast<char>(s[p]));
    ++p;
  }
  if (p + 2 >= n || s[p] != ':' || s[p + 1] != '/' || s[p + 2] != '/') return false;
  const auto type = classify_scheme(std::string_view(scheme, p));
  if (type == SchemeType::kOther || type == SchemeType::kFile) return false;
  const std::size_t scheme_end = p;

  // A run of domain bytes from `p`, noting upper-case letters. '@', ':',
  // '[', '\\' and '%' are not domain bytes, so they end it.
  const auto domain_run = [&] {
    unsigned seen = 0;
    while (p + 4 <= n) {
      const unsigned four =
          kDomainBytes[s[p]] | kDomainBytes[s[p + 1]] | kDomainBytes[s[p + 2]] | kDomainBytes[s[p + 3]];
      if (four & kNotDomain) break;
      seen |= four;
      p += 4;
    }
    while (p < n && !(kDomainBytes[s[p]] & kNotDomain)) seen |= kDomainBytes[s[p++]];
    upper_host = seen != 0;
  };

  // Credentials, "user[:password]@", kept as they are when they need no
  // percent-encoding. The authority's first run of domain bytes says
  // whether there can be any: it ends at an '@', or at a ':' that no port
  // follows. Otherwise that run is the host.
  std::size_t host_start = scheme_end + 3;
  std::size_t username_end = host_start;
  p = host_start;
  domain_run();
  bool credentials = p < n && s[p] == '@';
  if (p < n && s[p] == ':') {
    std::size_t d = p + 1;
    while (d < n && is_digit(s[d])) ++d;
    credentials = d < n && s[d] != '/' && s[d] != '?' && s[d] != '#';
  }
  if (credentials) {
    std::size_t at = host_start;
    while (at < n && kUserinfo.of[s[at]] == kCopy) ++at;
    username_end = at;
    if (at < n && s[at] == ':') {
      while (++at < n && kUserinfo.of[s[at]] == kCopy) {
      }
      if (at == username_end + 1) return false;  // "user:@": the ':' goes
    }
    if (at >= n || s[at] != '@' || at == host_start) return false;  // "@" alone goes too
    host_start = at + 1;
    p = host_start;
    upper_host = false;
    if (p >= n || s[p] != '[') domain_run();
  }

  // The host: the domain just read, or an IPv6 address in brackets.
  bool host_parse = false;  // whether the host parser must write the host
  if (p == host_start && p < n && s[p] == '[') {
    while (p < n && s[p] != ']') ++p;
    if (p++ >= n) return false;
    host_parse = true;
  }
  const std::size_t host_end = p;
  if (host_end == host_start) return false;
  const std::string_view host_text = in.substr(host_start, host_end - host_start);
  // A domain whose last label starts with a digit may be an IPv4 address,
  // which keeps its spelling only when written as the serialiser writes it;
  // otherwise the host parser rewrites it.
  if (!host_parse) {
    std::string_view last = host_text;
    if (last.back() == '.') last.remove_suffix(1);
    last.remove_prefix(last.rfind('.') + 1);  // npos + 1 is 0: the whole host
    host_parse = !last.empty() && is_digit(static_cast<unsigned char>(last[0])) && !is_serialised_ipv4(host_text);
  }
  thread_local std::string parsed_host;
  if (host_parse) {
    parsed_host.clear();
    if (parse_host_into(host_text, false, parsed_host)) return false;
  }
  const std::string_view host = host_parse ? std::string_view(parsed_host) : host_text;

  // The port, when it is written as it is serialised: digits without a
  // leading zero, not the scheme's default, which would be dropped.
  std::optional<std::uint16_t> port;
  if (p < n && s[p] == ':') {
    const std::size_t start = ++p;
    unsigned value = 0;
    while (p < n && p - start < 5 && is_digit(s[p])) value = value * 10 + (s[p++] - '0');
    const std::size_t digits = p - start;
    if (digits == 0 || (digits > 1 && s[start] == '0') || value > 65535 ||
        static_cast<int>(value) == default_port(type))
      return false;
    port = static_cast<std::uint16_t>(value);
  }
  const std::size_t path_start = p;
  if (p < n && s[p] != '/' && s[p] != '?' && s[p] != '#') return false;

  // The path, copied as it is, with no "." or ".." segment, which the
  // state machine would resolve; then the query and the fragment.
  const bool empty_path = p >= n || s[p] != '/';
  if (!empty_path) {
    for (;;) {
      p = run_end(s, p, n, kPathBytes);
      if (p >= n || kPathBytes[s[p]] == kPathEnd) break;
      if (s[p - 1] == '/') {  // a segment starts with '.' or '%'
        std::size_t end = p;
        while (end < n && end - p < 7 && s[end] != '/' && s[end] != '?' && s[end] != '#') ++end;
        const std::string_view segment = in.substr(p, end - p);
        if (is_single_dot(segment) || is_double_dot(segment)) return false;
      }
      ++p;
    }
    if (p < n && s[p] != '?' && s[p] != '#') return false;
  }
  std::size_t query_start = kAbsent, fragment_start = kAbsent;
  if (p < n && s[p] == '?') {
    query_start = p;
    p = run_end(s, p + 1, n, kSpecialQueryToHash.of);
    if (p < n && s[p] != '#') return false;
  }
  if (p < n) {  // '#'
    fragment_start = p;
    p = run_end(s, p + 1, n, kFragment.of);
    if (p < n) return false;
  }

  // The href: the input, with the host as the host parser wrote it and the
  // "/" of an empty path. Offsets past the host move by the difference.
  std::string& h = u.href_;
  const std::size_t out_host_end = host_start + host.size();
  if (!host_parse && !empty_path) {
    h.assign(in.data(), n);
  } else {
    h.reserve(out_host_end + (n - host_end) + 1);
    h.append(in.data(), host_start);
    h.append(host);
    h.append(in.data() + host_end, path_start - host_end);
    if (empty_path) h.push_back('/');
    h.append(in.data() + path_start, n - path_start);
  }
  if (upper_scheme)
    for (std::size_t k = 0; k < scheme_end; ++k) h[k] = to_lower(h[k]);
  if (upper_host)
    for (std::size_t k = host_start; k < out_host_end; ++k) h[k] = to_lower(h[k]);
  const auto moved = [&](std::size_t offset, std::size_t slash) {
    return offset == kAbsent ? kAbsent : static_cast<std::uint32_t>(offset - host_end + out_host_end + slash);
  };
  const std::size_t slash = empty_path ? 1 : 0;
  u.scheme_end_ = static_cast<std::uint32_t>(scheme_end);
  u.username_end_ = static_cast<std::uint32_t>(username_end);
  u.host_start_ = static_cast<std::uint32_t>(host_start);
  u.host_end_ = static_cast<std::uint32_t>(out_host_end);
  u.path_start_ = moved(path_start, 0);
  u.query_start_ = moved(query_start, slash);
  u.fragment_start_ = moved(fragment_start, slash);
  u.port_ = port;
  u.scheme_type_ = static_cast<std::uint8_t>(type);
  u.has_host_ = true;
  u.opaque_path_ = false;
  return true;
}

}  // namespace tessivo::url
