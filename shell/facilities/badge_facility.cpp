/*
 * Turns a page's two badge commands into a Badge handed to the calling window's set_badge().
 * invoke() finds that window through the handle initialise() stored, so a call that comes earlier,
 * or whose window is not found, is rejected as not found. Arguments are checked in full before the
 * window's badge is touched.
 */
#include "shell/facilities/badge_facility.h"

#include <cmath>

#include "shell/scripts/scripts.h"

namespace tessivo::shell {

namespace {
// What a page script's number can hold exactly: 2^53 - 1.
constexpr double kMaxCount = 9007199254740991.0;
}  // namespace

Result<void> BadgeFacility::initialise(AppHandle app) {
  app_ = std::move(app);
  return {};
}

void BadgeFacility::invoke(Invocation invocation) {
  if (!app_) return invocation.reject(not_found_text(invocation.command()));
  auto window = app_->window(invocation.window_label());
  if (!window) return invocation.reject(not_found_text(invocation.command()));
  if (invocation.command() == "clear_app_badge") {
    window->set_badge({});
    return invocation.resolve(nullptr);
  }
  if (invocation.command() != "set_app_badge") return invocation.reject(not_found_text(invocation.command()));
  // The page script sends {count: n} or {flag: true}; a forged call is held
  // to the same.
  Badge badge;
  if (const Json* count = invocation.optional("count")) {
    if (!count->is_number()) return invocation.reject(invocation.bad_argument("count", "a whole number"));
    const double n = count->get<double>();
    // Negated as a whole, so that NaN, which fails both comparisons, is refused too. 4.5 is
    // refused because it truncates to 4, and 2^53 because it is one past the range.
    if (!(n >= 0 && n <= kMaxCount) || std::trunc(n) != n)
      return invocation.reject(invocation.bad_argument("count", "a whole number from 0 to 2^53 - 1"));
    // Zero leaves the badge empty, the same value clear_app_badge sends.
    if (n > 0) badge.count = static_cast<std::uint64_t>(n);
  } else if (const Json* flag = invocation.optional("flag"); flag && *flag == true) {
    badge.flag = true;
  } else {
    return invocation.reject(invocation.bad_argument("count", "a count, or the flag true"));
  }
  window->set_badge(badge);
  invocation.resolve(nullptr);
}

std::string BadgeFacility::page_script() const { return std::string(scripts::kBadgeApi); }

PermissionSet badge_permissions() { return {"badge", "default", {"allow-set-app-badge", "allow-clear-app-badge"}}; }

}  // namespace tessivo::shell
