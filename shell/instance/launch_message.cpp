/*
 * Turns a launch into one byte string and back. this_launch() gathers the directory and a token
 * from the environment and passes them to encode(), which appends the optional marked items after
 * the arguments; decode() takes them off again in the reverse order. Both directions use the same
 * token test, so they agree on what counts as a token.
 */
#include "shell/instance/launch_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "shell/instance/channel.h"

namespace tessivo::shell::instance {

bool is_activation_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string encode(std::string_view working_directory, const std::vector<std::string>& arguments,
                   std::string_view activation_token, bool handed_off) {
  // Each text is made valid UTF-8 by itself, since decode() rejects the whole message over a
  // single bad byte.
  std::string message = to_utf8_lossy(working_directory);
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The zero goes between items, not after the last: a trailing one would decode as an extra
    // empty argument.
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

std::string this_launch(const std::vector<std::string>& arguments, bool handed_off) {
  const char* token = "";
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* value = std::getenv(name); value && is_activation_token(value)) {
      token = value;
      break;
    }
  return encode(current_directory(), arguments, token, handed_off);
}

std::optional<LaunchMessage> decode(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  LaunchMessage message;
  std::string_view rest;
  // The explicit length 2 is needed: built from the bare literal, the view would end at its first
  // zero and be empty.
  if (auto split = bytes.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
    message.working_directory = std::string(bytes.substr(0, split));
    rest = bytes.substr(split + 2);
  }
  std::size_t start = 0;
  // Runs at least once, so the arguments are never empty and back() below is valid. For example
  // "/home", two zeros, "app", zero, "x" gives the directory "/home" and the arguments "app" and
  // "x".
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
    // Copied before pop_back(), which destroys the string that the view points into.
    message.activation_token = last.substr(kActivationTokenMark.size());
    message.arguments.pop_back();
  }
  // Checked after the token is gone, because encode() puts this mark before it; the other way
  // round, a token would hide the mark.
  if (message.arguments.size() > 1 && message.arguments.back() == kHandedOffMark) {
    message.handed_off = true;
    message.arguments.pop_back();
  }
  return message;
}

}  // namespace tessivo::shell::instance
