/*
 * Keeps pages' pictures in one list ordered by use: keeping appends, finding moves to the end, and
 * both limits drop from the front.
 */
#include "notifications/kept_pictures.h"

#include <algorithm>

namespace tessivo::notifications {

void KeptPictures::keep(std::string_view webview, std::string_view page, std::uint32_t key,
                        DeliveryPicture picture) {
  auto of_page = [&](const Kept& k) { return k.webview == webview && k.page == page; };
  std::erase_if(kept_, [&](const Kept& k) { return of_page(k) && k.key == key; });
  kept_.push_back({std::string(webview), std::string(page), key, std::move(picture)});
  // Each call adds at most one entry, so one removal is enough: a page's 17th picture pushes out
  // that page's own oldest, not another page's.
  if (std::count_if(kept_.begin(), kept_.end(), of_page) > static_cast<std::ptrdiff_t>(kMaxKeptPicturesOfAPage))
    kept_.erase(std::find_if(kept_.begin(), kept_.end(), of_page));
  if (kept_.size() > kMaxKeptPictures) kept_.pop_front();
}

const DeliveryPicture* KeptPictures::find(std::string_view webview, std::string_view page, std::uint32_t key) {
  auto it = std::find_if(kept_.begin(), kept_.end(),
                         [&](const Kept& k) { return k.key == key && k.webview == webview && k.page == page; });
  if (it == kept_.end()) return nullptr;
  // Relinks the node without copying the picture; the pointer returned holds until that entry is
  // replaced, dropped or forgotten.
  kept_.splice(kept_.end(), kept_, it);
  return &kept_.back().picture;
}

void KeptPictures::forget_webview(std::string_view webview) {
  std::erase_if(kept_, [&](const Kept& k) { return k.webview == webview; });
}

}  // namespace tessivo::notifications
