/*
 * Answers a page's calls to ask for, start and stop idle detection, and sends it the user and
 * screen states as they change. The user's answer in permission_ gates it all: it is read from the
 * state folder at initialise(), and changed by the bar's question or the menu item, which both end
 * in answered(). start() needs it granted, then adds a detector whose watch feeds heard(), which
 * emits on the page's channel. A detector lasts until stop(), a new page, the window's end or a
 * refusal erases it, and its watch goes with it.
 */
#include "shell/facilities/idle_facility.h"

#include "shell/files/local_file.h"
#include "shell/scripts/scripts.h"
#include "shell/files/translation.h"
#include "shell/url/url.h"

namespace tessivo::shell {

namespace {

constexpr char kMenuItem[] = "idle-detection";
// A day: a threshold past it means nothing a page could use.
constexpr std::uint64_t kMaxThreshold = 24ull * 60 * 60 * 1000;

// A refusal the page script turns into the standard's NotAllowedError.
std::string not_allowed(std::string_view why) { return "NotAllowedError: " + std::string(why); }

}  // namespace

std::string_view to_string(IdlePermission permission) {
  switch (permission) {
    case IdlePermission::Granted: return "granted";
    case IdlePermission::Denied: return "denied";
    case IdlePermission::Prompt: break;
  }
  return "prompt";
}

// The whole text must match, newline included: "granted" without its newline reads as Prompt, so a
// damaged file leads to a new question and never to a grant.
IdlePermission read_idle_permission(std::string_view text) {
  if (text == "granted\n") return IdlePermission::Granted;
  if (text == "denied\n") return IdlePermission::Denied;
  return IdlePermission::Prompt;
}

// The handle is stored first because the lines below use it. A file that cannot be read leaves
// permission_ at Prompt, and then no menu item is shown.
Result<void> IdleFacility::initialise(AppHandle app) {
  app_ = std::move(app);
  const auto kept = read_local_file(app_->state_folder() + "/" + std::string(kStateFile), 64, LinkAtPath::Refused);
  if (kept) permission_ = read_idle_permission(*kept);
  show_menu_item();
  return {};
}

void IdleFacility::invoke(Invocation invocation) {
  if (!app_) return invocation.reject(not_found_text(invocation.command()));
  // The service's own top-level pages only: the access table lets its
  // pages call, and this holds whatever the table says.
  if (!app_->service_origins().contains(invocation.origin()))
    return invocation.reject(not_allowed("only the service's pages learn when the user is away"));
  const auto command = invocation.command();
  if (command == "permission") return invocation.resolve(std::string(to_string(permission_)));
  if (command == "request_permission") return request_permission(std::move(invocation));
  if (command == "start") return start(std::move(invocation));
  if (command == "stop") return stop(std::move(invocation));
  invocation.reject(not_found_text(command));
}

// Resolves at once when there is already an answer, or no window to ask in. Otherwise the call is
// parked in asking_ until the bar's callback or answered() resolves it.
void IdleFacility::request_permission(Invocation invocation) {
  if (permission_ != IdlePermission::Prompt) return invocation.resolve(std::string(to_string(permission_)));
  auto window = app_->window(invocation.window_label());
  if (!window) return invocation.resolve(std::string(to_string(permission_)));
  const auto origin = url::Url::parse(invocation.origin());
  const std::string host(origin ? origin->host().value_or("") : "");
  // One question for every page that asks meanwhile.
  asking_.push_back(std::move(invocation));
  // The call just added counts, so a size of 1 means it is the first and opens the question; a
  // second and third find 2 and 3 and only wait.
  if (asking_.size() > 1) return;
  window->ask_in_bar(tr("Let {0} know when you are away?", {host}), [this](std::optional<bool> allowed) {
    // Unanswered (the page went): asked again next time.
    if (!allowed) {
      // The list is emptied before the calls are resolved, so the next request is again the first
      // and opens a new question. Nothing is written to the state file here.
      for (auto& waiting : std::exchange(asking_, {})) waiting.resolve(std::string(to_string(permission_)));
      return;
    }
    answered(*allowed ? IdlePermission::Granted : IdlePermission::Denied);
  });
}

void IdleFacility::answered(IdlePermission permission) {
  // Set before the rest, because the waiting calls and the menu item below report what permission_
  // holds. Granting again after a refusal does not bring back the detectors cleared here: a page
  // has to call start again.
  permission_ = permission;
  // Kept for the next run; an answer that cannot be kept still holds for this one.
  (void)write_local_file(app_->state_folder(), std::string(kStateFile), std::string(to_string(permission)) + "\n");
  // Taken back: nothing is read any more.
  if (permission != IdlePermission::Granted) detectors_.clear();
  for (auto& waiting : std::exchange(asking_, {})) waiting.resolve(std::string(to_string(permission_)));
  show_menu_item();
}

// Once the user answered, the application menu says so, and takes it back.
void IdleFacility::show_menu_item() {
  // No answer yet, so there is nothing to take back: the item is set to none.
  if (permission_ == IdlePermission::Prompt) return app_->set_menu_item("app", kMenuItem, std::nullopt, nullptr);
  MenuItem item{.label = tr("Tell the Service When You Are Away"), .checked = permission_ == IdlePermission::Granted};
  app_->set_menu_item("app", kMenuItem, std::move(item), [this](std::optional<bool> checked) {
    // A click that carries no checked state counts as a refusal.
    answered(checked.value_or(false) ? IdlePermission::Granted : IdlePermission::Denied);
  });
}

void IdleFacility::start(Invocation invocation) {
  if (permission_ != IdlePermission::Granted) return invocation.reject(not_allowed("the user has not allowed it"));
  auto threshold = invocation.required("threshold");
  if (!threshold) return invocation.reject(threshold.error());
  // The type is tested first, so a negative or fractional number, such as -1 or 60000.5, is
  // refused before get() could convert it. Both limits themselves are allowed.
  if (!(*threshold)->is_number_unsigned() || (*threshold)->get<std::uint64_t>() < static_cast<std::uint64_t>(kMinIdleThreshold.count()) ||
      (*threshold)->get<std::uint64_t>() > kMaxThreshold)
    return invocation.reject(invocation.bad_argument("threshold", "a whole number of milliseconds, a minute to a day"));
  auto channel = invocation.channel("handler");
  if (!channel) return invocation.reject(channel.error());
  std::size_t mine = 0;
  // Each comparison adds 0 or 1. With kMaxDetectors at 8, the eighth start finds 7 and passes, the
  // ninth finds 8 and is refused; other webviews' detectors do not count.
  for (const auto& [id, detector] : detectors_) mine += detector.channel.webview_label == channel->webview_label;
  if (mine >= kMaxDetectors) return invocation.reject(not_allowed("too many detectors"));
  const std::uint64_t id = next_id_++;
  Detector& detector = detectors_[id];
  detector.channel = *channel;
  // Without a presence the detector is still kept and the page still gets its id, but with no
  // watch it hears no reading.
  if (auto* presence = app_->presence()) {
    detector.watch = presence->watch(
        std::chrono::milliseconds((*threshold)->get<std::uint64_t>()),
        [this, id](bool idle) {
          // Looked up by id on each call, as the detector may have been erased since. Ids only
          // count up, so a late call cannot reach a newer detector.
          if (auto it = detectors_.find(id); it != detectors_.end()) {
            it->second.states.user(idle);
            heard(id);
          }
        },
        [this, id](std::string_view source, bool locked) {
          if (auto it = detectors_.find(id); it != detectors_.end()) {
            it->second.states.screen(source, locked);
            heard(id);
          }
        });
  }
  invocation.resolve(id);
}

// The page hears a reading when it differs from the last one it heard.
void IdleFacility::heard(std::uint64_t id) {
  auto it = detectors_.find(id);
  if (it == detectors_.end()) return;
  auto& detector = it->second;
  const auto reading = detector.states.reading();
  // told starts empty, so the first reading goes out. A callback that leaves both states as they
  // were sends nothing.
  if (!reading || reading == detector.told) return;
  detector.told = reading;
  app_->emit(detector.channel,
             Json{{"userState", std::string(to_string(reading->user))}, {"screenState", std::string(to_string(reading->screen))}});
}

// An id that is unknown, already stopped or another page's resolves like a success and erases
// nothing; only a missing or malformed id is rejected.
void IdleFacility::stop(Invocation invocation) {
  const Json* id = invocation.optional("id");
  if (!id || !id->is_number_unsigned()) return invocation.reject(invocation.bad_argument("id", "a detector's number"));
  // A page stops its own detectors only.
  if (auto it = detectors_.find(id->get<std::uint64_t>());
      it != detectors_.end() && it->second.channel.webview_label == invocation.webview_label() &&
      it->second.channel.page == invocation.page())
    detectors_.erase(it);
  invocation.resolve(nullptr);
}

void IdleFacility::page_replaced(std::string_view webview_label, std::string_view) {
  std::erase_if(detectors_, [&](const auto& entry) { return entry.second.channel.webview_label == webview_label; });
}

// The window's label is matched against the detectors' webview labels.
void IdleFacility::window_destroyed(std::string_view window_label) { page_replaced(window_label, {}); }

std::string IdleFacility::page_script() const { return std::string(scripts::kIdleApi); }

PermissionSet idle_permissions() {
  return {"idle", "default", {"allow-permission", "allow-request-permission", "allow-start", "allow-stop"}};
}

}  // namespace tessivo::shell
