/*
 * Turns a launch into the window on the service. The arguments are read under the same navigation
 * policy the window then follows, and the budget drops what it does not cover; a page that is left
 * becomes the start page. Addresses for other applications are handed on only once the window is
 * built. Two callbacks given to the window, for ended downloads and for the window hiding, report
 * through the notifier, which they hold weakly.
 */
#include "src/main_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/built_in.h"
#include "notifications/notification_facility.h"
#include "shell/fatal.h"
#include "shell/files/file_names.h"
#include "shell/instance/fd.h"
#include "shell/files/translation.h"
#include "src/download_notices.h"
#include "src/navigation_policy.h"

namespace tessivo {

Result<ServiceAddress> parse_service_origin(std::string_view origin) {
  auto parsed = url::Url::parse(origin);
  if (!parsed) return fail(parsed.error().reason);
  std::string host(parsed->host().value_or(""));
  // The host is copied out before the address is moved; an address without a host gives an empty
  // string.
  return ServiceAddress{std::move(*parsed), std::move(host)};
}

ServiceAddress service_address_or_abort(std::string_view origin) {
  auto service = parse_service_origin(origin);
  // The dereference below relies on this call ending the program.
  if (!service) shell::fatal("adresse d'Tessivo invalide", service.error().message);
  return std::move(*service);
}

// Expects a request that the budget has already gone through: spending moves refused addresses
// from `hand_off` to `ignored`, so they are printed here instead of opened.
void hand_off_launch(const shell::AppHandle& app, const LaunchRequest& request) {
  for (const auto& line : request.ignored) std::fprintf(stderr, "%s\n", line.c_str());
  for (const auto& address : request.hand_off) app.open_with_default_application(address.href());
}

namespace {

// Whether this is the first time the window hid behind the tray icon on
// this installation; remembers that it no longer is. A file that cannot be
// made leaves it the first time: the user hears it once more, not never.
bool first_time_in_background(const std::string& state_folder) {
  const std::string marker = state_folder + "/background-announced";
  // O_EXCL makes the check and the creation one step: the call that makes the file is the first,
  // and only EEXIST counts as already announced.
  const shell::instance::Fd made(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  return made || errno != EEXIST;
}

}  // namespace

Result<void> open_main_window(shell::App& app, const std::vector<std::string>& arguments, LaunchOrigin origin,
                              LaunchBudget& budget, const std::shared_ptr<ProfileSwitcher>& profiles,
                              std::weak_ptr<notifications::NotificationFacility> notifier) {
  auto handle = app.handle();
  profiles->refresh(handle);
  auto service = service_address_or_abort(handle.config().deployment.service_origin);
  const NavigationPolicy policy(service.host);
  auto launch = read_launch(arguments, policy, service.origin, origin);
  // Before `start` is chosen, since this may clear `launch.open`. With a full budget of six, a
  // page and four other addresses leave one token for the next launch.
  budget.spend(launch, LaunchBudget::Clock::now());
  // A reference to one of two locals, so both must stay in place until the window is built.
  const url::Url& start = launch.open ? *launch.open : service.origin;

  // Downloads that end say so on the desktop, one notification for those
  // that ended together, with a way to the file.
  auto downloaded = [handle, notifier](const std::vector<shell::DownloadReport>& reports) {
    auto notifying = notifier.lock();
    if (!notifying) return;
    for (auto& notice : download_notices(reports)) {
      std::function<void(const std::string&)> chosen;
      // Failures come without buttons and leave `chosen` empty. The test comes before the buttons
      // are moved out below, and the callback keeps its own copy of the path.
      if (!notice.buttons.empty())
        chosen = [handle, path = notice.path](const std::string& button) {
          if (button == "open")
            handle.open_with_default_application(shell::file_uri(path));
          else
            handle.show_in_folder(path);
        };
      notifying->notify_for_program(std::move(notice.title), std::move(notice.body), std::move(notice.buttons),
                                    config::kMainWindow, std::move(chosen));
    }
  };

  // Told once: the user closed the window and may think the program ended.
  auto hidden = [handle, notifier] {
    // Creates the marker as it asks, so a later hide stops here.
    if (!first_time_in_background(handle.state_folder())) return;
    if (auto notifying = notifier.lock())
      notifying->notify_for_program(
          shell::tr("Tessivo is still running"),
          shell::tr("Its notifications keep coming. Its icon in the tray brings the window back or quits."), {},
          config::kMainWindow, nullptr);
  };

  auto window = shell::WindowBuilder(handle, config::kMainWindow, start)
                    .title(profile_window_title("Tessivo", profiles->current()))
                    .inner_size(1280.0, 840.0)
                    .min_inner_size(900.0, 600.0)
                    .on_navigation(policy)
                    .offline_fallback(true)
                    .remember_state(true)
                    .on_download(std::move(downloaded))
                    .on_active([handle, profiles] { profiles->activated(handle); })
                    .background({.title = handle.config().identity.product_name,
                                 .icon = handle.config().identity.icon,
                                 .show_label = shell::tr("Show Tessivo"),
                                 .quit_label = shell::tr("Quit"),
                                 .start_hidden = launch.hidden,
                                 .hidden = std::move(hidden)})
                    .build();
  // A window that fails to build ends the set-up here, before any address reaches another
  // application.
  if (!window) return Unexpected(window.error());
  hand_off_launch(handle, launch);
  return {};
}

}  // namespace tessivo
