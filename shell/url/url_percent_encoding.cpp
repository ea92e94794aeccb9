// URL Standard, §1.3 Percent-encoded bytes: UTF-8 percent-encoding with the
// standard's percent-encode sets, and percent-decoding.
//
// Every byte of a path, query or fragment that the parser keeps passes
// through encode_run, which is why it looks for the end of a plain run
// sixteen bytes at a time rather than byte by byte. The sets themselves are
// tables in url_internal.h.
#include "shell/url/url_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessivo::url::detail {

namespace {

// The length of the run of kCopy bytes at s[i..n). Long components (query
// strings above all) are mostly such runs, so sixteen bytes are checked at
// a time where SSE2 is there (every x86-64 processor).
std::size_t copy_span(const unsigned char* s, std::size_t i, std::size_t n, const CharClasses& classes) {
  std::size_t j = i;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  const __m128i high = _mm_set1_epi8(static_cast<char>(0x7E ^ 0x80));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  while (j + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
    // Outside 0x20..0x7E, compared as signed bytes after flipping the top bit.
    const __m128i u = _mm_xor_si128(v, flip);
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(u, low), _mm_cmpgt_epi8(u, high));
    for (std::size_t k = 0; k < classes.special_count; ++k)
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(classes.special[k])));
    const int mask = _mm_movemask_epi8(stop);
    if (mask) return j + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) - i;
    j += 16;
  }
#endif
  while (j < n && classes.of[s[j]] == kCopy) ++j;
  return j - i;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char b) {
  const char enc[3] = {'%', kHexUpper[b >> 4], kHexUpper[b & 15]};
  out.append(enc, 3);
}

}  // namespace

std::size_t utf8_sequence(const unsigned char* s, std::size_t n, std::size_t& bad) {
  const unsigned c = s[0];
  std::size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) {
      bad = i;
      return 0;
    }
    const unsigned b = s[i];
    const unsigned l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = i;
      return 0;
    }
  }
  return len;
}

std::size_t encode_run(std::string& out, std::string_view in, std::size_t i, const CharClasses& classes) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  while (i < n) {
    const std::size_t j = i + copy_span(s, i, n, classes);
    out.append(in.data() + i, j - i);
    i = j;
    if (i >= n || classes.of[s[i]] == kStop) break;
    if (s[i] < 0x80) {
      append_percent(out, s[i]);
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(s + i, n - i, bad);
    if (len) {
      for (std::size_t k = 0; k < len; ++k) append_percent(out, s[i + k]);
      i += len;
    } else {
      out.append("%EF%BF%BD");
      i += bad;
    }
  }
  return i;
}

void percent_decode(std::string& out, std::string_view in) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace tessivo::url::detail
