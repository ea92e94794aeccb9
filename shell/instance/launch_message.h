// What a second launch tells the running instance: its working directory
// and its arguments. Both ends are this program, so the form is ours.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::shell::instance {

struct LaunchMessage {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first
  // What the desktop gave the launch to bring a window forward with (an
  // xdg-activation or startup-notification token); empty when none.
  std::string activation_token;

  friend bool operator==(const LaunchMessage&, const LaunchMessage&) = default;
};

// The token travels as one more argument, last, marked so that it is never
// taken for one of the user's: a running instance of an older version reads
// it as an argument, which it ignores.
inline constexpr std::string_view kActivationTokenMark = "\x1F" "activation-token=";

// A token is 1 to 256 printable ASCII bytes (the desktops' are some 40):
// anything else is not sent, and not taken for a token when received.
inline constexpr std::size_t kMaxActivationToken = 256;
bool is_activation_token(std::string_view token);

// Bytes that are not valid UTF-8 become U+FFFD (EF BF BD), one per maximal
// invalid subsequence.
std::string to_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The working directory, 0x00 0x00, then the arguments joined by single
// 0x00 bytes (and the marked token, when there is one); the end of the
// connection ends the message.
std::string encode(std::string_view working_directory, const std::vector<std::string>& arguments,
                   std::string_view activation_token = {});

// Splits at the first 0x00 0x00 (before: the working directory; after: the
// arguments, split at every 0x00, empty items kept). With no such pair both
// are empty, so the arguments are one empty text. A last argument with the
// token's mark and a token after it is the token, not an argument. nullopt
// when the bytes are not valid UTF-8.
std::optional<LaunchMessage> decode(std::string_view bytes);

}  // namespace tessivo::shell::instance
