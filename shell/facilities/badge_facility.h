// The badge facility: the service's pages set the count (or a mark) that
// the desktop's dock shows on the program's launcher, through the Badging
// API (navigator.setAppBadge / clearAppBadge) that its page script adds.
// The tray icon asks for attention while there is one. The window's session
// keeps the count: it goes when the page leaves the service, when the
// window goes, and when the program ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/app.h"
#include "shell/bridge/capability.h"
#include "shell/core/facility.h"

namespace tessivo::shell {

class BadgeFacility final : public Facility {
 public:
  static constexpr std::string_view kName = "badge";

  std::string_view name() const override { return kName; }
  Result<void> initialise(AppHandle app) override;
  void invoke(Invocation invocation) override;
  std::string page_script() const override;

 private:
  std::optional<AppHandle> app_;
};

// "badge:default": both commands.
PermissionSet badge_permissions();

}  // namespace tessivo::shell
