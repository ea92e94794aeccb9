#include "notifications/freedesktop_mapping.h"

#include <charconv>

#include "shell/instance/utf8.h"

namespace tessivo::notifications {

std::vector<std::string> action_keys(const std::vector<std::pair<std::string, std::string>>& actions,
                                     std::optional<std::size_t> inline_reply) {
  // "default" first, so that servers report clicks on the body; it has no
  // label and is never drawn as a button.
  std::vector<std::string> keys = {"default", ""};
  for (std::size_t i = 0; i < actions.size(); ++i) {
    keys.push_back(i == inline_reply ? std::string(kInlineReplyKey) : std::to_string(i));
    keys.push_back(actions[i].second);
  }
  return keys;
}

std::optional<std::string> reply_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxReplyBytes || !shell::instance::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

DeliveryResponse response_for_key(std::string_view key,
                                  const std::vector<std::pair<std::string, std::string>>& actions) {
  if (key == "default") return {DeliveryResponse::Kind::Click, {}};
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
  if (ec == std::errc() && end == key.data() + key.size() && index < actions.size() && !key.empty() &&
      (key.size() == 1 || key[0] != '0'))
    return {DeliveryResponse::Kind::Action, actions[index].first};
  return {};
}

bool closed_by_user(unsigned reason) { return reason == 2; }

std::optional<std::string> sound_theme_name(const std::optional<std::string>& sound) {
  if (!sound || sound->empty()) return std::nullopt;
  constexpr const char* kDefault = "message-new-instant";
  // Only a theme's own names reach the sound-theme lookup, which would take
  // a path ("../x") to a file anywhere.
  if (*sound == "NSUserNotificationDefaultSoundName") return kDefault;
  if ((*sound)[0] == '.' || sound->size() > 255) return kDefault;
  for (char c : *sound)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return kDefault;
  return sound;
}

}  // namespace tessivo::notifications
