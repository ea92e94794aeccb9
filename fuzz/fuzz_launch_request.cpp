// What a launch's arguments make the program do. They come from whoever
// launched it (a link clicked in another program, a script): whatever they
// hold, the window opens only a page of the service, only web, mail and
// telephone addresses leave, and each argument left alone is one line
// without a byte that could drive a terminal. The same arguments as profile
// names: a name accepted is one that shows, that checks again to itself,
// and that is told apart from those it only looks like; a name refused, and
// any name listed, is written without a byte that could drive a terminal.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "fuzz/check.h"
#include "shell/instance/utf8.h"
#include "src/launch_request.h"
#include "src/profile.h"
#include "src/profile_store.h"

using tessivo::fuzz::require;

namespace {

// The rule for what a log line shows as it is, written again here: printable
// ASCII but the quote and the backslash, and characters past ASCII that are
// neither controls, format characters, separators, private, surrogates nor
// unassigned.
bool may_show(UChar32 code) {
  if (code < 0x80) return code >= 0x20 && code < 0x7f && code != '"' && code != '\\';
  const auto type = u_charType(code);
  return type != U_CONTROL_CHAR && type != U_FORMAT_CHAR && type != U_LINE_SEPARATOR &&
         type != U_PARAGRAPH_SEPARATOR && type != U_PRIVATE_USE_CHAR && type != U_SURROGATE && type != U_UNASSIGNED;
}

// The line's argument, its escapes undone; every character written as is
// must be one the rule shows, and every backslash must start an escape.
std::string shown_argument(std::string_view line) {
  constexpr std::string_view lead = "tessivo: ignored argument \"";
  require(line.starts_with(lead), "an ignored argument's line starts with its quoted argument");
  std::string bytes;
  std::size_t i = lead.size();
  while (true) {
    require(i < line.size(), "the quoted argument is closed");
    if (line[i] == '"') break;
    if (line[i] == '\\') {
      require(i + 3 < line.size() && line[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
                  std::isxdigit(static_cast<unsigned char>(line[i + 3])),
              "a backslash starts a \\xNN escape");
      bytes.push_back(static_cast<char>(std::stoi(std::string(line.substr(i + 2, 2)), nullptr, 16)));
      i += 4;
      continue;
    }
    UChar32 code = 0;
    const auto* text = reinterpret_cast<const std::uint8_t*>(line.data());
    const std::size_t start = i;
    U8_NEXT(text, i, line.size(), code);
    require(code >= 0, "what is written as is is UTF-8");
    require(may_show(code), "what is written as is drives no terminal and hides nothing");
    bytes.append(line.substr(start, i - start));
  }
  require(line.substr(i).starts_with("\": "), "the reason follows the quoted argument");
  return bytes;
}

// Nothing in `text` (valid UTF-8) that never_in_names() refuses.
bool shows_whole(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = tessivo::shell::instance::utf8_sequence_at(text, i, code);
    if (length == 0 || tessivo::profiles::never_in_names(code)) return false;
    i += length;
  }
  return true;
}

void check_names(const std::vector<std::string>& arguments) {
  std::vector<std::string> accepted;
  for (const auto& argument : arguments) {
    const auto check = tessivo::check_profile_name(argument);
    const std::string listed = tessivo::profiles::printable_name(argument);
    require(tessivo::shell::instance::is_valid_utf8(listed) && shows_whole(listed),
            "a listed name holds nothing that hides or drives a terminal");
    if (!check) {
      const auto line = tessivo::name_refusal_line(argument, check);
      require(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              "a refusal is one line without a control");
      continue;
    }
    require(!check.key.empty(), "an accepted name has a key");
    require(shows_whole(check.name), "an accepted name holds nothing that shows as nothing");
    const auto again = tessivo::check_profile_name(check.name);
    require(again && again.name == check.name && again.key == check.key, "an accepted name checks again to itself");
    if (auto like = tessivo::looks_like(check, accepted))
      require(tessivo::check_profile_name(*like).key != check.key, "a name is not taken for a look-alike of itself");
    accepted.push_back(check.name);
  }
}

}  // namespace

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
    auto page = tessivo::url::Url::parse(request.open->href());
    require(page.has_value(), "the page opened parses");
    require(page->scheme() == "https" && page->host() == "service.localhost", "the page opened is the service's");
    require(policy.decide(*page) == tessivo::shell::NavigationVerdict::Allow, "the page opened stays in the window");
  }
  require(request.hand_off.size() <= tessivo::kMaxHandOffs, "a launch hands few addresses on");
  for (const auto& address : request.hand_off) {
    auto parsed = tessivo::url::Url::parse(address.href());
    require(parsed.has_value(), "an address handed on parses");
    const auto scheme = parsed->scheme();
    require(scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel",
            "only web, mail and telephone addresses leave");
  }
  require(request.ignored.size() + request.hand_off.size() + (request.open ? 1 : 0) <= arguments.size(),
          "every argument has at most one fate");
  for (const auto& line : request.ignored) {
    std::string shown = shown_argument(line);
    // Whole, or cut between characters and marked.
    constexpr std::string_view cut = "\u2026";
    const bool whole = std::find(arguments.begin(), arguments.end(), shown) != arguments.end();
    bool prefix = false;
    if (!whole && shown.ends_with(cut)) {
      shown.resize(shown.size() - cut.size());
      require(shown.size() <= tessivo::kShownArgumentBytes, "a line shows at most the first bytes of an argument");
      for (const auto& argument : arguments) prefix = prefix || (argument.starts_with(shown) && argument.size() > shown.size());
    }
    require(whole || prefix, "a line shows its argument, or its beginning marked as cut");
  }
  if (arguments.size() <= 8) check_names(arguments);
  return 0;
}
