// Declarations shared by the URL parser's files, each of which holds one
// section of the URL Standard:
//
//   url_percent_encoding.cpp  §1.3 Percent-encoded bytes
//   url_idna.cpp              §3.3 IDNA
//   url_host.cpp              §3.5 Host parsing and §3.6 Host serializing
//   url_parser.cpp            §4.4 URL parsing
//   url_fast_path.cpp         §4.4 URL parsing, for plain addresses only
//   url.cpp                   §4.5 URL serializing, §4.7 Origin, §6.1 URL class
//   url_canon.cpp             §4.4 URL parsing with a state override
//
// Internal to the address library: the URL Pattern code reaches the parser
// through url_canon.h instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "shell/url/url.h"

// Everything in the detail namespace below had internal linkage before the
// parser was split into files. Hidden visibility keeps it that way as far as
// a shared module built from this library is concerned: none of it is
// exported, and calls from one file to another go straight to the function
// instead of through the PLT.
#pragma GCC visibility push(hidden)

namespace tessivo::url::detail {

inline ParseError failure(const char* reason) { return ParseError{reason}; }

// The offset of a query or fragment that is not there; also the bound on an
// address's length, since offsets into it are 32-bit.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// ---------------------------------------------------------------------------
// Schemes: URL Standard, §4.2 URL miscellaneous (the special schemes and their
// default ports).

enum class SchemeType : std::uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

inline SchemeType classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return SchemeType::kWs;
      break;
    case 3:
      if (s == "wss") return SchemeType::kWss;
      if (s == "ftp") return SchemeType::kFtp;
      break;
    case 4:
      if (s == "http") return SchemeType::kHttp;
      if (s == "file") return SchemeType::kFile;
      break;
    case 5:
      if (s == "https") return SchemeType::kHttps;
      break;
    default:
      break;
  }
  return SchemeType::kOther;
}

inline int default_port(SchemeType t) {
  switch (t) {
    case SchemeType::kHttp:
    case SchemeType::kWs:
      return 80;
    case SchemeType::kHttps:
    case SchemeType::kWss:
      return 443;
    case SchemeType::kFtp:
      return 21;
    default:
      return -1;
  }
}

// ---------------------------------------------------------------------------
// ASCII character tests, which every part of the parser uses.

constexpr bool is_alpha(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
constexpr unsigned hex_value(unsigned c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// ---------------------------------------------------------------------------
// Percent-encoding: URL Standard, §1.3 Percent-encoded bytes. The code is in
// url_percent_encoding.cpp; the sets are here so that every file can name
// the one it encodes with.

// How a percent-encoding run treats each byte: copy it, encode it, or stop
// before it. Every byte >= 0x80 is encoded, because non-ASCII code points
// are in every percent-encode set. One table lookup per byte keeps the
// common stretch of plain characters a tight loop.
enum : std::uint8_t { kCopy = 0, kEncode = 1, kStop = 2 };
struct CharClasses {
  std::array<std::uint8_t, 256> of{};
  // The printable ASCII characters (0x20 to 0x7E) that are not copied, for
  // the vector scan in copy_span.
  std::array<char, 32> special{};
  std::size_t special_count = 0;
};

// The C0 control percent-encode set plus `extra`, stopping at `stops`.
constexpr CharClasses make_classes(std::string_view extra, std::string_view stops = {}) {
  CharClasses t{};
  for (unsigned c = 0; c < 256; ++c) t.of[c] = (c < 0x20 || c > 0x7E) ? kEncode : kCopy;
  for (char c : extra) t.of[static_cast<unsigned char>(c)] = kEncode;
  for (char c : stops) t.of[static_cast<unsigned char>(c)] = kStop;
  for (unsigned c = 0x20; c <= 0x7E; ++c)
    if (t.of[c] != kCopy) t.special[t.special_count++] = static_cast<char>(c);
  return t;
}

// The standard's percent-encode sets, each built on the one before.
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kQuerySet = " \"#<>";
constexpr std::string_view kSpecialQuerySet = " \"#<>'";
constexpr std::string_view kPathSet = " \"#<>?^`{}";
constexpr std::string_view kUserinfoSet = " \"#<>?`{}/:;=@[\\]^|";

inline constexpr CharClasses kC0Control = make_classes("");
inline constexpr CharClasses kFragment = make_classes(kFragmentSet);
inline constexpr CharClasses kQueryToHash = make_classes(kQuerySet, "#");
inline constexpr CharClasses kSpecialQueryToHash = make_classes(kSpecialQuerySet, "#");
inline constexpr CharClasses kQuery = make_classes(kQuerySet);
inline constexpr CharClasses kUserinfo = make_classes(kUserinfoSet);
inline constexpr CharClasses kPathSegment = make_classes(kPathSet, "/?#");
inline constexpr CharClasses kSpecialPathSegment = make_classes(kPathSet, "/?#\\");
inline constexpr CharClasses kPathSegmentOnly = make_classes(kPathSet, "/");
inline constexpr CharClasses kOpaquePath = make_classes("", "?#");

// The length of the well-formed UTF-8 sequence at s[0..n) (n > 0), or 0
// when it is ill-formed; `bad` then receives the length of the maximal
// ill-formed subpart, which decoding replaces with one U+FFFD.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n, std::size_t& bad);

// UTF-8 percent-encodes in[i..] up to the first byte of class kStop,
// appending to out, and returns where it stopped. The input's ill-formed
// UTF-8 becomes an encoded U+FFFD, as decoding the input into code points
// would have made it.
std::size_t encode_run(std::string& out, std::string_view in, std::size_t i, const CharClasses& classes);

inline void encode_all(std::string& out, std::string_view in, const CharClasses& classes) { encode_run(out, in, 0, classes); }

// An opaque path from in[i..] up to its '?' or '#'. A space right before
// either is written "%20": left bare, it would end the address once the
// query and fragment are taken off, and a parse trims trailing spaces, so
// the address would not read back as itself.
inline std::size_t encode_opaque_path(std::string& out, std::string_view in, std::size_t i) {
  const std::size_t end = encode_run(out, in, i, kOpaquePath);
  if (end < in.size() && end > i && in[end - 1] == ' ') {
    out.pop_back();
    out.append("%20");
  }
  return end;
}

// Replaces `out` with `in` percent-decoded: every "%" followed by two hex
// digits becomes the byte they spell, and everything else is copied.
void percent_decode(std::string& out, std::string_view in);

// ---------------------------------------------------------------------------
// Hosts: URL Standard, §3.3 IDNA (url_idna.cpp) and §3.5 Host parsing
// (url_host.cpp).

constexpr bool is_forbidden_host(unsigned c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain(unsigned c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Domain to ASCII with beStrict false, for a domain that is not ASCII (the
// host parser lower-cases ASCII ones itself). `out` is replaced; false on failure.
bool domain_to_ascii(std::string_view domain, std::string& out);

// The host parser, with is_opaque as for parse_host in url.h: appends the
// serialised host to `out` and returns null, or returns why the input is not
// a host.
const char* parse_host_into(std::string_view in, bool is_opaque, std::string& out);

// ---------------------------------------------------------------------------
// Paths: URL Standard, §4.1 URL representation (dot segments) and §4.2 URL
// miscellaneous (Windows drive letters). The parser runs these on every path
// segment it finishes, so they are inline here rather than calls into
// another file.

inline bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

inline bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

inline bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

inline bool is_dot2e(std::string_view s, std::size_t i) {
  return s.size() >= i + 3 && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e';
}

inline bool is_single_dot(std::string_view s) { return s == "." || (s.size() == 3 && is_dot2e(s, 0)); }

inline bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_dot2e(s, 1)) || (is_dot2e(s, 0) && s[3] == '.');
    case 6:
      return is_dot2e(s, 0) && is_dot2e(s, 3);
    default:
      return false;
  }
}

}  // namespace tessivo::url::detail

#pragma GCC visibility pop

namespace tessivo::url {

// The basic URL parser (url_parser.cpp) and the serialiser it hands its
// record to (url.cpp). It is a class rather than a few functions because Url
// names it as a friend: the serialiser writes Url's offsets directly.
class Parser {
 public:
  // The fast path, then the state machine when the fast path hands over.
  static Result<Url, ParseError> run(std::string_view input, const Url* base);
  // The two alone, for the tests that hold them together. run_fast
  // (url_fast_path.cpp) writes a plain absolute address of a special scheme
  // straight into `u`; it returns false when the input is not one, and `u`
  // is then to be discarded.
  static Result<Url, ParseError> run_state_machine(std::string_view input, const Url* base);
  static bool run_fast(std::string_view input, Url& u);

 private:
  // The URL record being built. The path is kept serialised: for a list
  // path, "/" before every segment; for an opaque path, the text itself.
  struct Record {
    std::string scheme;
    detail::SchemeType type = detail::SchemeType::kOther;
    std::string username, password;
    bool has_host = false;
    std::string host;
    int port = -1;
    bool opaque = false;
    std::string path;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;

    void reset() {
      scheme.clear();
      type = detail::SchemeType::kOther;
      username.clear();
      password.clear();
      has_host = false;
      host.clear();
      port = -1;
      opaque = false;
      path.clear();
      has_query = false;
      query.clear();
      has_fragment = false;
      fragment.clear();
    }
    bool special() const { return type != detail::SchemeType::kOther; }
    void shorten_path() {
      if (type == detail::SchemeType::kFile && path.size() == 3 &&
          detail::is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
        return;
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) path.resize(slash);
    }
  };

  static void copy_authority(Record& r, const Url& base) {
    r.username.assign(base.username());
    r.password.assign(base.password());
    r.has_host = base.has_host_;
    r.host.assign(base.host().value_or(std::string_view{}));
    r.port = base.port_ ? static_cast<int>(*base.port_) : -1;
  }
  static void copy_path_and_query(Record& r, const Url& base) {
    r.path.assign(base.path());
    if (auto q = base.query()) {
      r.has_query = true;
      r.query.assign(*q);
    }
  }
  static Result<Url, ParseError> serialize(const Record& r);
};

}  // namespace tessivo::url
