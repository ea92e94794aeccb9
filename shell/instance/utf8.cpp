#include "shell/instance/utf8.h"

#include <cstdint>

namespace tessivo::shell::instance {
namespace {

// What a lead byte promises (RFC 3629): the sequence's length and the range
// of its second byte, which excludes overlong forms, surrogates and values
// above U+10FFFF. Length 0 for a byte that cannot lead.
struct Lead {
  std::size_t length;
  std::uint8_t low, high;
};

Lead lead(std::uint8_t c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes at `i` follow the lead's promise: the whole sequence when
// it is valid, otherwise its maximal valid prefix (at least the lead).
std::size_t conforming_prefix(std::string_view s, std::size_t i, bool& complete) {
  const Lead l = lead(static_cast<std::uint8_t>(s[i]));
  complete = l.length == 1;
  if (l.length <= 1) return 1;
  std::size_t n = 1;
  for (; n < l.length && i + n < s.size(); ++n) {
    const auto byte = static_cast<std::uint8_t>(s[i + n]);
    if (byte < (n == 1 ? l.low : 0x80) || byte > (n == 1 ? l.high : 0xBF)) break;
  }
  complete = n == l.length;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    bool complete = false;
    i += conforming_prefix(bytes, i, complete);
    if (!complete) return false;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool complete = false;
    const std::size_t n = conforming_prefix(bytes, i, complete);
    if (complete)
      out.append(bytes.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

std::size_t utf8_sequence_at(std::string_view text, std::size_t i, char32_t& code) {
  if (i >= text.size()) return 0;
  bool complete = false;
  const std::size_t length = conforming_prefix(text, i, complete);
  if (!complete) return 0;
  const auto lead = static_cast<unsigned char>(text[i]);
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return length;
}

}  // namespace tessivo::shell::instance
