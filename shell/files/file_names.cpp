#include "shell/files/file_names.h"

#include "shell/files/translation.h"

namespace tessivo::shell {

namespace {

// `text` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string_view cut_on_character(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back over continuation bytes to the start of the sequence that crosses the cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // The last part of whatever path the server or page suggested.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  name = std::string(cut_on_character(name, kMaxSavedNameBytes));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? tr("download") : name;
}

std::optional<std::string> free_file_name(std::string_view name,
                                          const std::function<bool(const std::string&)>& taken) {
  name = cut_on_character(name, kMaxNameBytes);
  if (!taken(std::string(name))) return std::string(name);
  const auto dot = name.rfind('.');
  const bool extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = extension ? name.substr(0, dot) : name;
  std::string_view suffix = extension ? name.substr(dot) : std::string_view();
  for (int n = 1; n <= 1000; ++n) {
    const std::string number = " (" + std::to_string(n) + ")";
    // A suffix too long to leave any stem goes, rather than the number.
    if (suffix.size() + number.size() >= kMaxNameBytes) suffix = {};
    const std::string candidate =
        std::string(cut_on_character(stem, kMaxNameBytes - number.size() - suffix.size())) + number + std::string(suffix);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace tessivo::shell
