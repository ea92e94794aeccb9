// What a second launch tells the running instance: its working directory
// and its arguments. Both ends are this program, so the form is ours.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::shell::instance {

struct LaunchMessage {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first

  friend bool operator==(const LaunchMessage&, const LaunchMessage&) = default;
};

// Bytes that are not valid UTF-8 become U+FFFD (EF BF BD), one per maximal
// invalid subsequence.
std::string to_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The working directory, 0x00 0x00, then the arguments joined by single
// 0x00 bytes; the end of the connection ends the message.
std::string encode(std::string_view working_directory, const std::vector<std::string>& arguments);

// Splits at the first 0x00 0x00 (before: the working directory; after: the
// arguments, split at every 0x00, empty items kept). With no such pair both
// are empty, so the arguments are one empty text. nullopt when the bytes are
// not valid UTF-8.
std::optional<LaunchMessage> decode(std::string_view bytes);

}  // namespace tessivo::shell::instance
