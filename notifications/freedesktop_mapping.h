// How notifications map onto the desktop's notification service
// (org.freedesktop.Notifications): pure, so that the rules are tested
// without a bus.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notifications/delivery.h"

namespace tessivo::notifications {

// Each action is a button of its own, keyed by its position ("0", "1", …);
// a click on the body is the key "default". The action `inline_reply`, when
// the server takes typed replies itself, is keyed "inline-reply" instead.
inline constexpr std::string_view kInlineReplyKey = "inline-reply";
std::vector<std::string> action_keys(const std::vector<std::pair<std::string, std::string>>& actions,
                                     std::optional<std::size_t> inline_reply = std::nullopt);
// The key the server reports, back to a response: "default" is a click, a
// position is that action's id, exactly; anything else is no answer.
DeliveryResponse response_for_key(std::string_view key, const std::vector<std::pair<std::string, std::string>>& actions);
// What a server's NotificationReplied carries, as a reply: valid UTF-8 of
// at most kMaxReplyBytes, not empty; anything else is none.
std::optional<std::string> reply_text(std::string_view text);

// Why a notification closed: 2 is the user's dismissal; the others are
// expired, closed by a call, undefined.
bool closed_by_user(unsigned reason);

// The sound-theme name for a requested sound: none for none or empty; the
// theme's default notification sound for the macOS name of the default and
// for anything that is not a theme name (letters, digits, "-", "_", ".",
// not starting with "." and never a "/").
std::optional<std::string> sound_theme_name(const std::optional<std::string>& sound);

}  // namespace tessivo::notifications
