// The application proper, loaded by the launcher once it knows this process
// is the one that runs.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/built_in.h"
#include "config/identity.h"
#include "notifications/freedesktop/delivery.h"
#include "notifications/notification_facility.h"
#include "shell/core/app.h"
#include "shell/facilities/badge_facility.h"
#include "shell/facilities/idle_facility.h"
#include "shell/fatal.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/single_instance.h"
#include "shell/instance/executable.h"
#include "shell/facilities/opener_facility.h"
#include "shell/files/translation.h"
#include "src/app_main.h"
#include "src/main_window.h"
#include "src/profile_start.h"
#include "src/profile_switcher.h"
#include "src/second_launch.h"
#include "src/start_up.h"

namespace {

// The program's texts in the user's language: the first of their languages
// with a catalogue beside the program (a build tree) or installed with it;
// French, the program's own, when none has one.
void choose_texts() {
  std::string here = tessivo::shell::instance::running_executable();
  if (here.empty()) here = "./tessivo";
  const std::string folder = here.substr(0, here.rfind('/'));
  const std::string folders[] = {folder + "/locale", folder + "/../share/locale"};
  using namespace tessivo::shell;
  use_catalogue(load_catalogue(
      environment_languages(),
      folders, tessivo::config::identity::kProgramName, "fr"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessivo_app_main(const tessivo::shell::instance::Claim* claim,
                                                                       int argc, char** argv, bool handed_off) {
  using namespace tessivo;
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Which profile runs: a name that cannot be one ends the launch here,
  // before anything is made.
  auto start = choose_profile(arguments, config::identity::kIdentifier);
  choose_texts();

  auto config = build_on_large_stack(config::built_in);
  if (!config) shell::fatal("unable to create thread with 8MiB stack", config.error().message);
  // The profile's id names its channel; its stored name, settled once the
  // channel is this process's, names everything else.
  const std::string application_id = profile_identity(config->identity, start.profile, start.program).identifier;
  const shell::instance::Claim claimed = claim_profile(claim, start, application_id, argc, argv, handed_off);
  finish_removals_left(start, config::identity::kIdentifier);
  settle_profile(start);
  config->identity = profile_identity(config->identity, start.profile, start.program);
  config->package.display_name = config->identity.product_name;
  write_profile_entry(start, config->identity);
  auto profiles = std::make_shared<ProfileSwitcher>(start.profile, start.program.data, start.program.state);

  // This build's backends: GTK 3 with WebKitGTK, and the desktop's
  // notification service.
  shell::AppBuilder builder(shell::gtk::make_gtk_platform());
  // Shared by this launch and every later one.
  auto launches = std::make_shared<LaunchBudget>();
  std::shared_ptr<shell::SingleInstance> single_instance = shell::gtk::make_single_instance_facility(
      claimed, [launches](shell::AppHandle app, shell::instance::LaunchMessage launch) {
        on_second_launch(std::move(app), std::move(launch), *launches);
      });
  std::weak_ptr<shell::SingleInstance> listener = single_instance;
  builder.facility(std::move(single_instance));
  // A removal confirmed: the profile takes no more launches from then on.
  std::optional<ProfileRemoval> removal;
  profiles->on_removal([&removal, listener, &start, application_id] {
    if (auto listening = listener.lock()) listening->stop_listening();
    removal.emplace(start, application_id);
  });
  auto notifier = std::make_shared<notifications::NotificationFacility>(notifications::make_freedesktop_delivery());
  builder.facility(notifier);
  builder.facility(std::make_unique<shell::OpenerFacility>());
  builder.facility(std::make_unique<shell::BadgeFacility>());
  builder.facility(std::make_unique<shell::IdleFacility>());
  // At login, the profile's window waits hidden behind the tray's icon.
  auto login = profile_arguments(start.profile);
  login.emplace_back(kHiddenOption);
  builder.start_at_login(std::move(login));
  builder.on_menu_item([profiles](shell::AppHandle app, const std::string& id, std::optional<bool>) {
    profiles->chosen(app, id);
  });
  builder.setup([arguments = std::move(arguments), handed_off, launches, profiles,
                 notifying = std::weak_ptr(notifier)](shell::App& app) {
    return open_main_window(app, arguments, {.handed_off = handed_off}, *launches, profiles, notifying);
  });

  auto app = builder.build(std::move(*config));
  if (!app) shell::fatal(config::identity::kCannotStart, app.error().message);

  const int status = app->run();
  if (removal) {
    // What the engine's processes might still write goes with them first.
    app->end_engine();
    removal->finish();
  }
  std::exit(status);
}
