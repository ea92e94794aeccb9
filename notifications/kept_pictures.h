// The pictures a page has sent with its notifications, kept so that the
// page can name one again rather than send its pixels anew: a conversation
// shows the same few avatars again and again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "notifications/delivery.h"

namespace tessivo::notifications {

// A page names its pictures itself; it can only ever name its own: they
// are kept by the web view and by the page instance the bridge saw send
// them. At most this many for one page, and in all; the one used longest
// ago goes first.
inline constexpr std::size_t kMaxKeptPicturesOfAPage = 16;
inline constexpr std::size_t kMaxKeptPictures = 32;

class KeptPictures {
 public:
  // Kept under `key`, in place of any picture of the page's kept under it.
  void keep(std::string_view webview, std::string_view page, std::uint32_t key, DeliveryPicture picture);
  // The page's picture `key`, now the last used; null when it is not kept.
  const DeliveryPicture* find(std::string_view webview, std::string_view page, std::uint32_t key);
  // Every picture of the pages that web view showed.
  void forget_webview(std::string_view webview);
  std::size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    std::string webview;
    std::string page;
    std::uint32_t key = 0;
    DeliveryPicture picture;
  };
  std::list<Kept> kept_;  // the last used last
};

}  // namespace tessivo::notifications
