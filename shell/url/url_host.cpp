// URL Standard, §3.5 Host parsing, and §3.6 Host serializing.
//
// A host is serialised the moment it is parsed: nothing in the program needs
// it in any other form than the text the accessors hand out, so the host
// parser appends that text to the URL record instead of returning an address
// for a serialiser to format later. That is why the two sections share a
// file.
#include "shell/url/url.h"
#include "shell/url/url_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessivo::url {

namespace detail {

namespace {

// The IPv4 number parser. Values that do not fit are reported as anything
// above 2^32, which is all the callers need to know.
bool parse_ipv4_number(std::string_view in, std::uint64_t& value) {
  if (in.empty()) return false;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      d = c - '0';
    } else {
      return false;
    }
    v = v * radix + d;
    if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;  // saturate: far above any valid value
  }
  value = v;
  return true;
}

bool ends_in_a_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    in.remove_suffix(1);
    if (in.empty()) return false;  // the input was "." alone: one empty part, not a number
  }
  const auto dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(static_cast<unsigned char>(c)); }))
    return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view in, std::uint32_t& address) {
  if (!in.empty() && in.back() == '.' && in.size() > 1) in.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = in.find('.', start);
    const auto part = in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return false;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return false;
  std::uint64_t v = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(v);
  return true;
}

void serialize_ipv4(std::string& out, std::uint32_t a) {
  char buf[16];
  char* p = buf;
  for (int i = 3; i >= 0; --i) {
    p = std::to_chars(p, buf + sizeof buf, (a >> (8 * i)) & 0xFF).ptr;
    if (i) *p++ = '.';
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
  address.fill(0);
  std::size_t piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = static_cast<int>(piece);
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return false;
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned>(at(p)))) return false;
        while (at(p) != -1 && is_digit(static_cast<unsigned>(at(p)))) {
          const int d = at(p) - '0';
          if (v4 == -1)
            v4 = d;
          else if (v4 == 0)
            return false;
          else
            v4 = v4 * 10 + d;
          if (v4 > 255) return false;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    std::size_t swaps = piece - static_cast<std::size_t>(compress);
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[static_cast<std::size_t>(compress) + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, a[i], 16);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

constexpr std::array<bool, 256> make_forbidden_domain_table() {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = c < 0x80 && is_forbidden_domain(c);
  return t;
}
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_domain_table();

// An ASCII domain. Domain to ASCII leaves such a domain as it is apart from
// lower-casing it, whatever its labels look like: a label that merely looks
// like Punycode ("xn--a", or one that decodes to something that would be
// refused) is kept as written, because a host that was never Unicode has
// nothing to be checked against. So the host is lower-cased here in one pass
// and ICU is not needed. Returns false when the domain is not ASCII (and
// `out` is left as it was).
bool ascii_domain(std::string_view in, std::string& out, bool& forbidden) {
  const std::size_t start = out.size();
  const std::size_t n = in.size();
  out.resize(start + n);
  char* o = out.data() + start;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  bool bad = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned c = s[i];
    if (c >= 0x80) {
      out.resize(start);
      return false;
    }
    bad |= kForbiddenDomain[c];
    o[i] = to_lower(static_cast<char>(c));
  }
  forbidden = bad;
  return true;
}

}  // namespace

// The host parser; appends the serialised host to `out`.
const char* parse_host_into(std::string_view in, bool is_opaque, std::string& out) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return "invalid IPv6 address";
    std::array<std::uint16_t, 8> a;
    if (!parse_ipv6(in.substr(1, in.size() - 2), a)) return "invalid IPv6 address";
    serialize_ipv6(out, a);
    return nullptr;
  }
  if (is_opaque) {
    for (char c : in)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return "forbidden host code point";
    encode_all(out, in, kC0Control);
    return nullptr;
  }
  const std::size_t start = out.size();
  thread_local std::string decoded, ascii;
  std::string_view domain = in;
  if (domain.find('%') != std::string_view::npos) {
    percent_decode(decoded, in);
    domain = decoded;
  }
  bool forbidden = false;
  if (ascii_domain(domain, out, forbidden)) {
    if (forbidden) return "forbidden domain code point";
  } else {
    if (!domain_to_ascii(domain, ascii)) return "invalid domain";
    for (char c : ascii)
      if (is_forbidden_domain(static_cast<unsigned char>(c))) return "forbidden domain code point";
    out.append(ascii);
  }
  const std::string_view host = std::string_view(out).substr(start);
  if (ends_in_a_number(host)) {
    std::uint32_t v4;
    if (!parse_ipv4(host, v4)) return "invalid IPv4 address";
    out.resize(start);
    serialize_ipv4(out, v4);
  }
  return nullptr;
}

}  // namespace detail

using namespace detail;

Result<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  if (input.empty() && !is_opaque) return Unexpected(failure("missing host"));
  std::string out;
  if (const char* why = parse_host_into(input, is_opaque, out)) return Unexpected(failure(why));
  return out;
}

}  // namespace tessivo::url
