#include "shell/instance/launch_message.h"

#include <algorithm>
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

bool is_activation_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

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

std::string encode(std::string_view working_directory, const std::vector<std::string>& arguments,
                   std::string_view activation_token, bool handed_off) {
  std::string message = to_utf8_lossy(working_directory);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message.append(to_utf8_lossy(arguments[i]));
  }
  if (handed_off) {
    message.push_back('\0');
    message.append(kHandedOffMark);
  }
  if (is_activation_token(activation_token)) {
    message.push_back('\0');
    message.append(kActivationTokenMark).append(activation_token);
  }
  return message;
}

std::optional<LaunchMessage> decode(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  LaunchMessage message;
  std::string_view rest;
  if (auto split = bytes.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
    message.working_directory = std::string(bytes.substr(0, split));
    rest = bytes.substr(split + 2);
  }
  std::size_t start = 0;
  while (true) {
    std::size_t zero = rest.find('\0', start);
    message.arguments.emplace_back(rest.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  // Encoding never writes a token that is not one (an empty one included),
  // so such an item is left as the argument it looks like: what decodes
  // encodes back to itself.
  const std::string_view last = message.arguments.back();
  if (message.arguments.size() > 1 && last.starts_with(kActivationTokenMark) &&
      is_activation_token(last.substr(kActivationTokenMark.size()))) {
    message.activation_token = last.substr(kActivationTokenMark.size());
    message.arguments.pop_back();
  }
  if (message.arguments.size() > 1 && message.arguments.back() == kHandedOffMark) {
    message.handed_off = true;
    message.arguments.pop_back();
  }
  return message;
}

}  // namespace tessivo::shell::instance
