/*
 * Answers what a page may ask of the shell: names for downloads, file addresses and permissions.
 * Download names are first reduced to a harmless last path part, then numbered until one is free.
 * Permission requests are checked against the service origins and the remembered answers, and only
 * an undecided one leads to a question.
 */
#include "shell/page_requests.h"

#include <algorithm>

#include "shell/translation.h"

namespace tessivo::shell {

std::string safe_file_name(std::string_view suggested) {
  // The last part of whatever path the server or page suggested.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  // Leading dots and spaces go, so a suggestion can neither name a hidden file nor a parent
  // folder: "../.bashrc" becomes "bashrc", and ".." becomes empty and ends as the fallback name
  // below.
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.size() > 200) name.resize(200);  // whole UTF-8 sequences are not guaranteed; the file system takes bytes
  return name.empty() ? tr("download") : name;
}

std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  if (!taken(std::string(name))) return std::string(name);
  const auto dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension. So "report.pdf" is tried as
  // "report (1).pdf", but ".profile" as ".profile (1)".
  const bool extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = extension ? name.substr(0, dot) : name;
  const std::string_view suffix = extension ? name.substr(dot) : std::string_view();
  // Ends only when the callback reports a candidate as free.
  for (int n = 1;; ++n) {
    std::string candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(suffix);
    if (!taken(candidate)) return candidate;
  }
}

std::string partial_file_name(std::string_view name) { return "." + std::string(name) + ".part"; }

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15 below. Each byte is escaped by
  // itself: a space becomes %20, and a two-byte "é" becomes %C3%A9.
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

PermissionAnswer PermissionMemory::decide(PermissionKind kind, std::string_view origin, bool top_frame) const {
  // The refusals come before the lookup, so a remembered yes has no effect for an embedded frame
  // or an origin outside the list.
  if (kind == PermissionKind::Other || !top_frame) return PermissionAnswer::Deny;
  if (std::find(service_origins_.begin(), service_origins_.end(), origin) == service_origins_.end())
    return PermissionAnswer::Deny;
  // Answers are kept per origin and kind: a yes to the microphone alone does not answer a request
  // for microphone and camera together.
  auto it = answers_.find(std::pair<std::string, PermissionKind>(std::string(origin), kind));
  if (it == answers_.end()) return PermissionAnswer::Ask;
  return it->second ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

void PermissionMemory::remember(PermissionKind kind, std::string_view origin, bool allowed) {
  // A later answer replaces the earlier one for the same pair.
  answers_[{std::string(origin), kind}] = allowed;
}

std::string permission_question(PermissionKind kind, std::string_view host) {
  const std::string h(host);
  switch (kind) {
    case PermissionKind::Microphone:
      return tr("{0} wants to use your microphone", {h});
    case PermissionKind::Camera:
      return tr("{0} wants to use your camera", {h});
    case PermissionKind::MicrophoneAndCamera:
      return tr("{0} wants to use your microphone and your camera", {h});
    case PermissionKind::Location:
      return tr("{0} wants to know your location", {h});
    // Leaves the switch for the general wording below, though decide() denies this kind without
    // asking.
    case PermissionKind::Other:
      break;
  }
  return tr("{0} wants a permission", {h});
}

}  // namespace tessivo::shell
