// URL Standard, §4.4 URL parsing: the basic URL parser's state machine.
//
// The parser follows the standard's state machine, but works on UTF-8 bytes
// rather than code points: every code point the state machine treats
// specially is ASCII, and everything else is only ever copied or
// percent-encoded, so a byte view is enough. Components are collected in
// per-thread scratch buffers (so a parse allocates little more than the
// final string) and then serialised once into Url::href_, which the
// accessors slice.
//
// Nothing here recurses over the input and every loop moves forward through
// it, so the time spent is linear in the input's length; the one place that
// walks backwards (removing the last path segment for "..") only walks over
// text it is about to discard, which keeps the total linear as well.
#include "shell/url/url_internal.h"
#include "shell/url/url_testing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessivo::url {

using namespace detail;

namespace {

enum class State : std::uint8_t {
  kSchemeStart,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr std::array<bool, 256> make_stops(std::string_view chars) {
  std::array<bool, 256> t{};
  for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  return t;
}

// Where the authority ends, and the characters the host state looks at.
constexpr auto kAuthorityStops = make_stops("/?#");
constexpr auto kSpecialAuthorityStops = make_stops("/?#\\");
constexpr auto kHostStops = make_stops("/?#:[]");
constexpr auto kSpecialHostStops = make_stops("/?#\\:[]");

}  // namespace

Result<Url, ParseError> Parser::run(std::string_view input, const Url* base) {
  Url u;
  if (run_fast(input, u)) return u;
  return run_state_machine(input, base);
}

Result<Url, ParseError> Parser::run_state_machine(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and
  // newlines anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  thread_local std::string cleaned;
  // memchr is vectorised; three passes of it beat one byte-wise loop. An
  // empty view may have no storage at all, and memchr must not be handed a
  // null pointer even for zero bytes.
  const bool has_tab_or_newline = !input.empty() && (std::memchr(input.data(), '\t', input.size()) ||
                                                     std::memchr(input.data(), '\n', input.size()) ||
                                                     std::memchr(input.data(), '\r', input.size()));
  if (has_tab_or_newline) {
    cleaned.clear();
    for (char c : input)
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    input = cleaned;
  }
  if (input.size() >= kAbsent / 4) return Unexpected(failure("input too long"));

  // Per-thread scratch space, so that a parse allocates little beyond the
  // final string. Plain references to it keep the lambdas below from going
  // through the thread-local access wrapper on every use.
  thread_local Record scratch_record;
  Record& r = scratch_record;
  r.reset();
  // Where the path segment being built starts in r.path, if one is.
  constexpr std::size_t kNoSegment = static_cast<std::size_t>(-1);
  std::size_t segment_start = kNoSegment;

  const std::string_view in = input;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  auto at = [&](std::ptrdiff_t i) -> int { return i >= 0 && i < n ? s[i] : -1; };
  auto rest = [&](std::ptrdiff_t i) { return i < n ? in.substr(static_cast<std::size_t>(i)) : std::string_view{}; };
  auto is_path_end = [&](int c) { return c == -1 || c == '/' || c == '?' || c == '#' || (c == '\\' && r.special()); };

  State state = State::kSchemeStart;
  std::ptrdiff_t p = 0;
  // Once a base's path and query are taken over: '?' starts a query of the
  // input's own and '#' a fragment; any other code point drops the query,
  // lets `trim_path` cut the path, and is read again in the path state.
  auto after_base_path = [&](int c, auto trim_path) {
    if (c == '?') {
      r.has_query = true;
      r.query.clear();
      state = State::kQuery;
    } else if (c == '#') {
      r.has_fragment = true;
      state = State::kFragment;
    } else if (c != -1) {
      r.has_query = false;
      r.query.clear();
      trim_path();
      state = State::kPath;
      --p;
    }
  };
  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart: {
        // The scheme state, in one go: a run of scheme characters ended by
        // ':' is a scheme; anything else means there is none and parsing
        // starts over from the first character.
        std::ptrdiff_t end = p;
        if (c != -1 && is_alpha(static_cast<unsigned>(c))) {
          ++end;
          while (end < n && (is_alpha(s[end]) || is_digit(s[end]) || s[end] == '+' || s[end] == '-' || s[end] == '.')) ++end;
        }
        if (end == p || at(end) != ':') {
          state = State::kNoScheme;
          p = -1;
          break;
        }
        r.scheme.resize(static_cast<std::size_t>(end - p));
        std::transform(s + p, s + end, r.scheme.begin(), [](unsigned char d) { return to_lower(static_cast<char>(d)); });
        r.type = classify_scheme(r.scheme);
        p = end;
        if (r.type == SchemeType::kFile) {
          state = State::kFile;
        } else if (r.special() && base && base->scheme() == r.scheme) {
          state = State::kSpecialRelativeOrAuthority;
        } else if (r.special()) {
          state = State::kSpecialAuthoritySlashes;
        } else if (at(p + 1) == '/') {
          state = State::kPathOrAuthority;
          ++p;
        } else {
          r.opaque = true;
          state = State::kOpaquePath;
        }
        break;
      }

      case State::kNoScheme:
        if (!base || (base->opaque_path_ && c != '#')) return Unexpected(failure("missing scheme"));
        if (base->opaque_path_) {
          r.scheme.assign(base->scheme());
          r.type = static_cast<SchemeType>(base->scheme_type_);
          r.opaque = true;
          copy_path_and_query(r, *base);
          r.has_fragment = true;
          state = State::kFragment;
        } else if (base->scheme() != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        r.scheme.assign(base->scheme());
        r.type = static_cast<SchemeType>(base->scheme_type_);
        if (c == '/' || (r.special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(r, *base);
          copy_path_and_query(r, *base);
          after_base_path(c, [&] { r.shorten_path(); });
        }
        break;

      case State::kRelativeSlash:
        if (r.special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority(r, *base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority: {
        // The standard gathers the authority code point by code point and
        // re-reads it as the host if no '@' turns up. Looking ahead for the
        // end of the authority and its last '@' gives the same result: the
        // credentials are everything before that '@', split at their first
        // ':', and every earlier '@' is encoded as "%40".
        const auto& stops = r.special() ? kSpecialAuthorityStops : kAuthorityStops;
        std::ptrdiff_t end = p;
        while (end < n && !stops[s[end]]) ++end;
        const auto auth = in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        const auto at_sign = auth.rfind('@');
        if (at_sign != std::string_view::npos) {
          const auto userinfo = auth.substr(0, at_sign);
          const auto colon = userinfo.find(':');
          encode_all(r.username, userinfo.substr(0, colon), kUserinfo);
          if (colon != std::string_view::npos) encode_all(r.password, userinfo.substr(colon + 1), kUserinfo);
          if (at_sign + 1 == auth.size()) return Unexpected(failure("missing host"));
          p += static_cast<std::ptrdiff_t>(at_sign) + 1;
        }
        state = State::kHost;
        --p;
        break;
      }

      case State::kHost: {
        // Read up to a ':' outside brackets (a port follows) or the end of
        // the authority.
        const auto& stops = r.special() ? kSpecialHostStops : kHostStops;
        std::ptrdiff_t end = p;
        bool inside_brackets = false;
        for (;; ++end) {
          while (end < n && !stops[s[end]]) ++end;
          const int d = at(end);
          if (is_path_end(d) || (d == ':' && !inside_brackets)) break;
          if (d == '[') inside_brackets = true;
          if (d == ']') inside_brackets = false;
        }
        const auto text = in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        const bool to_port = at(end) == ':';
        if (text.empty() && (to_port || r.special())) return Unexpected(failure("missing host"));
        r.host.clear();
        if (const char* why = parse_host_into(text, !r.special(), r.host)) return Unexpected(failure(why));
        r.has_host = true;
        if (to_port) {
          state = State::kPort;
          p = end;
        } else {
          state = State::kPathStart;
          p = end - 1;
        }
        break;
      }

      case State::kPort: {
        std::ptrdiff_t end = p;
        std::uint32_t value = 0;
        while (at(end) != -1 && is_digit(static_cast<unsigned>(at(end)))) {
          value = value * 10 + static_cast<std::uint32_t>(at(end) - '0');
          if (value > 65535) return Unexpected(failure("port out of range"));
          ++end;
        }
        if (!is_path_end(at(end))) return Unexpected(failure("invalid port"));
        if (end > p) r.port = static_cast<int>(value) == default_port(r.type) ? -1 : static_cast<int>(value);
        state = State::kPathStart;
        p = end - 1;
        break;
      }

      case State::kFile:
        r.scheme = "file";
        r.type = SchemeType::kFile;
        r.has_host = true;
        r.host.clear();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme_type_ == static_cast<std::uint8_t>(SchemeType::kFile)) {
          r.host.assign(base->host().value_or(std::string_view{}));
          r.has_host = base->has_host_;
          copy_path_and_query(r, *base);
          after_base_path(c, [&] {
            if (!starts_with_windows_drive_letter(rest(p)))
              r.shorten_path();
            else
              r.path.clear();
          });
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme_type_ == static_cast<std::uint8_t>(SchemeType::kFile)) {
            r.host.assign(base->host().value_or(std::string_view{}));
            r.has_host = base->has_host_;
            if (!starts_with_windows_drive_letter(rest(p))) {
              const auto bp = base->path();
              const auto second = bp.find('/', 1);
              const auto first = bp.substr(0, second == std::string_view::npos ? bp.size() : second);
              if (first.size() == 3 && is_normalized_windows_drive_letter(first.substr(1))) r.path.append(first);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost: {
        std::ptrdiff_t end = p;
        while (!is_path_end(at(end))) ++end;
        const auto text = in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        p = end - 1;
        if (is_windows_drive_letter(text)) {
          // The drive letter is not a host: it starts the path, and the
          // path state goes on with it as its current segment.
          r.path.push_back('/');
          segment_start = r.path.size();
          r.path.append(text);
          state = State::kPath;
        } else if (text.empty()) {
          r.host.clear();
          state = State::kPathStart;
        } else {
          r.host.clear();
          if (const char* why = parse_host_into(text, false, r.host)) return Unexpected(failure(why));
          if (r.host == "localhost") r.host.clear();
          state = State::kPathStart;
        }
        break;
      }

      case State::kPathStart:
        if (r.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          r.has_query = true;
          state = State::kQuery;
        } else if (c == '#') {
          r.has_fragment = true;
          state = State::kFragment;
        } else if (c != -1) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        // The current segment is built in place at the end of the path,
        // after its '/'; a dot segment is taken back out when it ends.
        if (segment_start == kNoSegment) {
          r.path.push_back('/');
          segment_start = r.path.size();
        }
        if (is_path_end(c)) {
          const bool slash = c == '/' || (c == '\\' && r.special());
          const std::string_view segment = std::string_view(r.path).substr(segment_start);
          if (is_double_dot(segment)) {
            r.path.resize(segment_start - 1);
            r.shorten_path();
            if (!slash) r.path.push_back('/');
          } else if (is_single_dot(segment)) {
            r.path.resize(segment_start - 1);
            if (!slash) r.path.push_back('/');
          } else if (r.type == SchemeType::kFile && segment_start == 1 && is_windows_drive_letter(segment)) {
            r.path[segment_start + 1] = ':';
          }
          segment_start = kNoSegment;
          if (slash) {
            r.path.push_back('/');
            segment_start = r.path.size();
          } else if (c == '?') {
            r.has_query = true;
            state = State::kQuery;
          } else if (c == '#') {
            r.has_fragment = true;
            state = State::kFragment;
          }
        } else {
          const auto end = encode_run(r.path, in, static_cast<std::size_t>(p), r.special() ? kSpecialPathSegment : kPathSegment);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          r.has_query = true;
          state = State::kQuery;
        } else if (c == '#') {
          r.has_fragment = true;
          state = State::kFragment;
        } else if (c != -1) {
          const auto end = encode_opaque_path(r.path, in, static_cast<std::size_t>(p));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kQuery:
        if (c == '#') {
          r.has_fragment = true;
          state = State::kFragment;
        } else if (c != -1) {
          const auto end = encode_run(r.query, in, static_cast<std::size_t>(p), r.special() ? kSpecialQueryToHash : kQueryToHash);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kFragment:
        if (c != -1) {
          encode_all(r.fragment, rest(p), kFragment);
          p = n - 1;
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return serialize(r);
}

// See url_testing.h.
Result<Url, ParseError> detail::parse_without_fast_path(std::string_view input, const Url* base) {
  return Parser::run_state_machine(input, base);
}

bool detail::fast_path_takes(std::string_view input) {
  Url u;
  return Parser::run_fast(input, u);
}

}  // namespace tessivo::url
