// The idle facility: the Idle Detection API for the service's pages, which
// this engine lacks. A page learns whether the user is at the desk and
// whether the screen is locked, as the desktop tells it (the platform's
// Presence), once the user allowed it: asked once per profile, in the
// window's bar, and remembered in the profile's state; the application menu
// takes it back. Only the two states reach the page, never the idle time;
// nothing is read before the user allowed it, or after they took it back.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/app.h"
#include "shell/bridge/capability.h"
#include "shell/core/facility.h"
#include "shell/policy/presence.h"

namespace tessivo::shell {

// What the user answered, kept in the profile's state folder.
enum class IdlePermission { Prompt, Granted, Denied };
std::string_view to_string(IdlePermission permission);
// The answer as the state file holds it ("granted\n", "denied\n"); any
// other text is no answer.
IdlePermission read_idle_permission(std::string_view text);

class IdleFacility final : public Facility {
 public:
  static constexpr std::string_view kName = "idle";
  // The state file, in the profile's state folder.
  static constexpr std::string_view kStateFile = "idle-detection";
  // A page's detectors at most: each holds a watch of the desktop.
  static constexpr std::size_t kMaxDetectors = 8;

  std::string_view name() const override { return kName; }
  Result<void> initialise(AppHandle app) override;
  void invoke(Invocation invocation) override;
  std::string page_script() const override;
  void page_replaced(std::string_view webview_label, std::string_view address) override;
  void window_destroyed(std::string_view window_label) override;

 private:
  struct Detector {
    Channel channel;
    IdleStates states;
    std::optional<IdleReading> told;
    std::unique_ptr<Presence::Watch> watch;
  };

  void request_permission(Invocation invocation);
  void start(Invocation invocation);
  void stop(Invocation invocation);
  void answered(IdlePermission permission);
  void show_menu_item();
  void heard(std::uint64_t id);

  std::optional<AppHandle> app_;
  IdlePermission permission_ = IdlePermission::Prompt;
  // Requests waiting for the user's answer to the one question in the bar.
  std::vector<Invocation> asking_;
  std::map<std::uint64_t, Detector> detectors_;
  std::uint64_t next_id_ = 1;
};

// "idle:default": the permission, the question and the detectors.
PermissionSet idle_permissions();

}  // namespace tessivo::shell
