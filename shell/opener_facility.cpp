/*
 * Keeps the app handle from start-up and passes addresses of a few schemes to the desktop's
 * default application.
 */
#include "shell/opener_facility.h"

#include "shell/url/url.h"

namespace tessivo::shell {

Result<void> OpenerFacility::initialise(AppHandle app) {
  app_ = std::move(app);
  return {};
}

bool OpenerFacility::open_url(const url::Url& address) {
  const auto scheme = address.scheme();
  // An allow-list: a file address, for example, returns false and reaches no other program.
  if (!app_ || (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")) return false;
  app_->open_with_default_application(address.href());
  return true;
}

}  // namespace tessivo::shell
