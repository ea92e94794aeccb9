// The application proper, loaded by the launcher once it knows this process
// is the one that runs.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/built_in.h"
#include "config/identity.h"
#include "notifications/freedesktop/delivery.h"
#include "notifications/notification_facility.h"
#include "shell/app.h"
#include "shell/badge_facility.h"
#include "shell/fatal.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/single_instance.h"
#include "shell/opener_facility.h"
#include "shell/translation.h"
#include "src/app_main.h"
#include "src/main_window.h"
#include "src/second_launch.h"
#include "src/start_up.h"

namespace {

// The program's texts in the user's language: the first of their languages
// with a catalogue beside the program (a build tree) or installed with it;
// French, the program's own, when none has one.
void choose_texts() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string here = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./tessivo");
  const std::string folder = here.substr(0, here.rfind('/'));
  const std::string folders[] = {folder + "/locale", folder + "/../share/locale"};
  using namespace tessivo::shell;
  use_catalogue(load_catalogue(
      user_languages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
      folders, tessivo::config::identity::kProgramName, "fr"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessivo_app_main(const tessivo::shell::instance::Claim* claim,
                                                                       int argc, char** argv, bool handed_off) {
  using namespace tessivo;
  choose_texts();

  // This build's backends: GTK 3 with WebKitGTK, and the desktop's
  // notification service.
  shell::AppBuilder builder(shell::gtk::make_gtk_platform());
  // Shared by this launch and every later one.
  auto launches = std::make_shared<LaunchBudget>();
  builder.facility(shell::gtk::make_single_instance_facility(
      *claim, [launches](shell::AppHandle app, shell::instance::LaunchMessage launch) {
        on_second_launch(std::move(app), std::move(launch), *launches);
      }));
  builder.facility(std::make_unique<notifications::NotificationFacility>(notifications::make_freedesktop_delivery()));
  builder.facility(std::make_unique<shell::OpenerFacility>());
  builder.facility(std::make_unique<shell::BadgeFacility>());
  // At login, the window waits hidden behind the tray's icon.
  builder.start_at_login({std::string(kHiddenOption)});
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  builder.setup([arguments = std::move(arguments), handed_off, launches](shell::App& app) {
    return open_main_window(app, arguments, {.handed_off = handed_off}, *launches);
  });

  auto config = build_on_large_stack(config::built_in);
  if (!config) shell::fatal("unable to create thread with 8MiB stack", config.error().message);

  auto app = builder.build(std::move(*config));
  if (!app) shell::fatal("Tessivo n'a pas pu démarrer", app.error().message);

  std::exit(app->run());
}
