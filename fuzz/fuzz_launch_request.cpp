// What a launch's arguments make the program do. They come from whoever
// launched it (a link clicked in another program, a script): whatever they
// hold, the window opens only a page of the service, only web, mail and
// telephone addresses leave, and each argument left alone is one line
// without a byte that could drive a terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "src/launch_request.h"

using tessivo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto service = *tessivo::url::Url::parse("https://service.localhost:8443");
  static const tessivo::NavigationPolicy policy("service.localhost");

  // Arguments split at every 0x00.
  std::vector<std::string> arguments;
  std::string_view rest = tessivo::fuzz::as_text(data, size);
  for (std::size_t at = rest.find('\0'); at != std::string_view::npos; at = rest.find('\0')) {
    arguments.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  arguments.emplace_back(rest);

  const auto request = tessivo::read_launch(arguments, policy, service);
  if (request.open) {
    auto page = tessivo::url::Url::parse(*request.open);
    require(page.has_value(), "the page opened parses");
    require(page->scheme() == "https" && page->host() == "service.localhost", "the page opened is the service's");
  }
  require(request.hand_off.size() <= tessivo::kMaxHandOffs, "a launch hands few addresses on");
  for (const auto& address : request.hand_off) {
    auto parsed = tessivo::url::Url::parse(address);
    require(parsed.has_value(), "an address handed on parses");
    const auto scheme = parsed->scheme();
    require(scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel",
            "only web, mail and telephone addresses leave");
  }
  require(request.ignored.size() + request.hand_off.size() + (request.open ? 1 : 0) <= arguments.size(),
          "every argument has at most one fate");
  for (const auto& line : request.ignored)
    for (const char c : line)
      require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "an ignored argument's line drives no terminal");
  return 0;
}
