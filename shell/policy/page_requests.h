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

#include "shell/policy/navigation.h"
#include "shell/policy/service_origins.h"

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

// Whether the page a window shows may hold a frame of another origin, from
// what is true when a request comes rather than from a flag kept between
// events. The engine says neither which frame asks nor which frames a page
// has; it shows each frame's response as it comes, a page's main response
// before that page is committed, and a sub-frame's response in any order
// with the commit of its page. A page committed without its own main
// response (the back/forward cache brings a page back whole, frames and
// all, and decides nothing again) has frames nobody saw come: they are
// taken to be foreign.
class PageFrames {
 public:
  // The main frame's response, of `origin`, for a page to show.
  void main_response(std::string origin);
  // No page comes of it (a download, a load that failed or was blocked).
  void main_abandoned();
  // A sub-frame's response, of `origin` ("null" for an address that does
  // not parse, or an opaque origin).
  void frame_response(std::string_view origin);
  // The main frame committed a page of `origin`.
  void committed(std::string_view origin);
  // A frame of another origin than the page's is, or may be, in the page.
  bool may_hold_foreign() const { return shown_.foreign; }

 private:
  struct Page {
    std::string origin;
    bool foreign = true;
  };
  std::optional<Page> coming_;  // its response seen, its commit not yet
  Page shown_;
};

// The answers given so far in this run, by origin and kind; nothing is kept
// past the run.
class PermissionMemory {
 public:
  // `service`: the only origins that may be asked at all.
  explicit PermissionMemory(ServiceOrigins service) : service_(std::move(service)) {}

  // A request from the page whose committed top-level document has
  // `origin`. The engine does not say which frame asked: while the page
  // may hold a frame of another origin (`foreign_frames`, see PageFrames),
  // an answer given before is not reused, and the user is asked; the
  // screen is refused.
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
