// A page's standard Notification (the Notifications standard's
// constructor), as the page script hands it to the facility.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notifications/delivery.h"
#include "notifications/options.h"
#include "shell/result.h"

namespace tessivo::notifications {

// A page's standard Notification, as the page script sends it ("show"):
// the options it reads, already checked and converted by the script; a
// forged call is held to the same.
struct PageNotification {
  std::optional<std::string> title;
  std::string body;
  std::string tag;
  bool silent = false;
  bool require_interaction = false;
  bool renotify = false;
  // The picture's pixels; with a key, kept under it for the page to name
  // again. A key alone names a picture the page sent before.
  std::optional<DeliveryPicture> picture;
  std::optional<std::uint32_t> picture_key;
};
// `options` of "show": the picture is {width, height, data} (its pixels
// in base64), with a key or not, or {key} alone.
Result<PageNotification, std::string> decode_page_notification(const Json& options);

// A tag is at most this long; a longer one is cut (tags only ever compare).
inline constexpr std::size_t kMaxTagBytes = 1024;

// `text` in standard base64 ("+/", "=" padding, nothing else), decoded;
// nothing for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tessivo::notifications
