/*
 * Passes an address's full text to the desktop's default application, when the policy lets it
 * leave.
 */
#include "shell/facilities/opener_facility.h"

#include "shell/policy/navigation.h"
#include "shell/url/url.h"

namespace tessivo::shell {

Result<void> OpenerFacility::initialise(AppHandle app) {
  app_ = std::move(app);
  return {};
}

bool OpenerFacility::hand_off(const url::Url& address) {
  // Also false before initialise() has stored the handle.
  if (!app_ || !leaves_for_desktop(address)) return false;
  app_->open_with_default_application(address.href());
  return true;
}

}  // namespace tessivo::shell
