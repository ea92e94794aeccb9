// The opener facility: addresses that leave the window open in the desktop's
// default application for their scheme (browser, mail client, telephony).
#pragma once

#include <optional>
#include <string_view>

#include "shell/core/app.h"
#include "shell/core/facility.h"

namespace tessivo::shell {

class OpenerFacility final : public Facility {
 public:
  static constexpr std::string_view kName = "opener";

  std::string_view name() const override { return kName; }
  Result<void> initialise(AppHandle app) override;

  // Only the addresses that leave for the desktop (leaves_for_desktop())
  // go out, whatever a hook said; the address is handed over whole, as one
  // argument, and nothing waits for the outcome.
  bool hand_off(const url::Url& address) override;

 private:
  std::optional<AppHandle> app_;
};

}  // namespace tessivo::shell
