// What a page may ask of the desktop beyond the window: files to download
// and devices or facts to use (microphone, camera, location). Pure: the
// backend reports each request and carries out the answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/navigation.h"
#include "shell/service_origins.h"

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

// ---------------------------------------------------------------------------
// Downloads

// Which downloads may start: one for each of the user's actions, and of
// those nobody asked for, a few and then one now and then (ActionBudget);
// never more than kMaxRunning at once; from anywhere but the service's own
// origins only with the user's action. A blob: address counts as its
// creator's origin; a data: address has none of the service's.
class DownloadGate {
 public:
  static constexpr int kMaxRunning = 4;
  explicit DownloadGate(ServiceOrigins service) : service_(std::move(service)) {}

  bool admit(const url::Url& address, const NavigationContext& context, int running, ActionBudget::Clock::time_point now);

 private:
  ServiceOrigins service_;
  ActionBudget budget_;
};

// ---------------------------------------------------------------------------
// Permissions

enum class PermissionKind { Microphone, Camera, MicrophoneAndCamera, Screen, Location, Other };

enum class PermissionAnswer { Ask, Allow, Deny };

// The answers given so far in this run, by origin and kind; nothing is kept
// past the run.
class PermissionMemory {
 public:
  // `service`: the only origins that may be asked at all.
  explicit PermissionMemory(ServiceOrigins service) : service_(std::move(service)) {}

  // A request from the page whose committed top-level document has
  // `origin`. The engine does not say which frame asked: while the page
  // holds a frame of another origin (`foreign_frames`), an answer given
  // before is not reused, and the user is asked; the screen is refused.
  PermissionAnswer decide(PermissionKind kind, std::string_view origin, bool foreign_frames) const;
  void remember(PermissionKind kind, std::string_view origin, bool allowed);

 private:
  ServiceOrigins service_;
  std::map<std::pair<std::string, PermissionKind>, bool, std::less<>> answers_;
};

// The question the bar asks, in the user's language: "<host> wants to use
// your microphone", "Share your screen with <host>?".
std::string permission_question(PermissionKind kind, std::string_view host);

}  // namespace tessivo::shell
