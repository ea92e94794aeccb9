// The message a second launch sends to the running instance. Its bytes come
// from another process, so decoding must hold up against anything; what
// decodes must survive being encoded again, a token it yields must be one,
// and the lossy conversion that encoding relies on must always give valid
// UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "shell/instance/launch_message.h"

namespace instance = tessivo::shell::instance;
using tessivo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = tessivo::fuzz::as_text(data, size);

  const std::string lossy = instance::to_utf8_lossy(bytes);
  require(instance::is_valid_utf8(lossy), "to_utf8_lossy gives valid UTF-8");
  if (instance::is_valid_utf8(bytes)) require(lossy == bytes, "to_utf8_lossy keeps valid UTF-8 unchanged");

  if (auto message = instance::decode(bytes)) {
    require(!message->arguments.empty(), "a decoded message has at least one argument");
    require(message->activation_token.empty() || instance::is_activation_token(message->activation_token),
            "a decoded token is short printable ASCII");
    const std::string encoded =
        instance::encode(message->working_directory, message->arguments, message->activation_token,
                         message->handed_off);
    auto again = instance::decode(encoded);
    require(again.has_value(), "an encoded message decodes");
    require(*again == *message, "decode, encode, decode gives the same message");
  }

  // The sending side: whatever a launch has as its directory and arguments
  // (arbitrary bytes, split at the first 0x01 and then at every 0x02),
  // the encoding is valid UTF-8 and so always decodes.
  std::string_view rest = bytes;
  const std::size_t split = rest.find('\x01');
  const std::string_view directory = rest.substr(0, split);
  rest = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  std::vector<std::string> arguments;
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('\x02', start);
    arguments.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string sent = instance::encode(directory, arguments);
  require(instance::decode(sent).has_value(), "every encoding decodes");
  return 0;
}
