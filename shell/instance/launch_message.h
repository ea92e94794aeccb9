// What a second launch tells the running instance: its working directory
// and its arguments. Both ends are this program, so the form is ours.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/instance/utf8.h"

namespace tessivo::shell::instance {

struct LaunchMessage {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first
  // What the desktop gave the launch to bring a window forward with (an
  // xdg-activation or startup-notification token); empty when none.
  std::string activation_token;
  // The launch was this program's own: it handed an address to the
  // desktop's default application, which turned out to run this program
  // (see kHandedOffVariable).
  bool handed_off = false;

  friend bool operator==(const LaunchMessage&, const LaunchMessage&) = default;
};

// The token travels as one more argument, last, marked so that it is never
// taken for one of the user's: a running instance of an older version reads
// it as an argument, which it ignores.
inline constexpr std::string_view kActivationTokenMark = "\x1F" "activation-token=";

// Set in the environment of an application this program hands an address
// to when that application is this program itself (another desktop
// entry's name for it), and of none other. A launch that finds it was
// started by this program's own hand-off, and never hands an address on
// again: otherwise a default application that runs this program would
// bounce the address back and forth for ever.
inline constexpr const char* kHandedOffVariable = "TESSIVO_HANDED_OFF";
// The launch message says so with one more marked argument, before the
// token's.
inline constexpr std::string_view kHandedOffMark = "\x1F" "handed-off";

// A token is 1 to 256 printable ASCII bytes (the desktops' are some 40):
// anything else is not sent, and not taken for a token when received.
inline constexpr std::size_t kMaxActivationToken = 256;
bool is_activation_token(std::string_view token);

// The working directory, 0x00 0x00, then the arguments joined by single
// 0x00 bytes (then the hand-off's mark, then the marked token, when there
// are); the end of the connection ends the message.
std::string encode(std::string_view working_directory, const std::vector<std::string>& arguments,
                   std::string_view activation_token = {}, bool handed_off = false);

// This launch's message: the working directory, `arguments` (the
// program's path first), and what the desktop's launcher handed it to
// bring a window forward with (xdg-activation on Wayland, startup
// notification on X11), which the running instance needs or the desktop
// may refuse it the focus. One that is not a token is not sent.
std::string this_launch(const std::vector<std::string>& arguments, bool handed_off);

// Splits at the first 0x00 0x00 (before: the working directory; after: the
// arguments, split at every 0x00, empty items kept). With no such pair both
// are empty, so the arguments are one empty text. A last argument with the
// token's mark and a token after it is the token, not an argument; then a
// last argument that is the hand-off's mark is that mark. The program's
// path always stays. nullopt when the bytes are not valid UTF-8.
std::optional<LaunchMessage> decode(std::string_view bytes);

}  // namespace tessivo::shell::instance
