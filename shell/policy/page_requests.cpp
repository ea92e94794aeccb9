#include "shell/policy/page_requests.h"

#include <algorithm>

#include "shell/files/translation.h"
#include "shell/url/url.h"

namespace tessivo::shell {

bool DownloadGate::admit(const url::Url& address, const NavigationContext& context, int running,
                         ActionBudget::Clock::time_point now) {
  if (running >= kMaxRunning) return false;
  if (context.user_gesture && budget_.asked(context.user_action, now)) return true;
  return service_.contains(address) && budget_.unasked(now);
}

void PageFrames::main_response(std::string origin) { coming_ = Page{std::move(origin), false}; }

void PageFrames::main_abandoned() { coming_.reset(); }

void PageFrames::frame_response(std::string_view origin) {
  // Which page it belongs to is not said: the one to come, or the one
  // shown; it counts for both.
  if (coming_ && origin != coming_->origin) coming_->foreign = true;
  if (origin != shown_.origin) shown_.foreign = true;
}

void PageFrames::committed(std::string_view origin) {
  if (coming_ && coming_->origin == origin)
    shown_ = std::move(*coming_);
  else
    shown_ = Page{std::string(origin), true};
  coming_.reset();
}

PermissionAnswer PermissionMemory::decide(PermissionKind kind, std::string_view origin, bool foreign_frames) const {
  if (kind == PermissionKind::Other) return PermissionAnswer::Deny;
  if (!service_.contains(origin)) return PermissionAnswer::Deny;
  // What the user shares of their screen, a frame of another origin never
  // gets: the engine does not say which frame asked, so none is asked while
  // one is in the page.
  if (foreign_frames && kind == PermissionKind::Screen) return PermissionAnswer::Deny;
  if (foreign_frames) return PermissionAnswer::Ask;
  auto it = answers_.find(std::pair<std::string, PermissionKind>(std::string(origin), kind));
  if (it == answers_.end()) return PermissionAnswer::Ask;
  return it->second ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

void PermissionMemory::remember(PermissionKind kind, std::string_view origin, bool allowed) {
  answers_[{std::string(origin), kind}] = allowed;
}

std::string permission_question(PermissionKind kind, std::string_view host) {
  const std::string h(host);
  switch (kind) {
    case PermissionKind::Microphone:
      return tr("{0} wants to use your microphone", {h});
    case PermissionKind::Camera:
      return tr("{0} wants to use your camera", {h});
    case PermissionKind::MicrophoneAndCamera:
      return tr("{0} wants to use your microphone and your camera", {h});
    case PermissionKind::Screen:
      return tr("Share your screen with {0}?", {h});
    case PermissionKind::Location:
      return tr("{0} wants to know your location", {h});
    case PermissionKind::Other:
      break;
  }
  return tr("{0} wants a permission", {h});
}

}  // namespace tessivo::shell
