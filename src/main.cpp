// Tessivo: the desktop client of the Tessivo service.
#include <cstdlib>

#include "config/built_in.h"
#include "notifications/notification_facility.h"
#include "shell/app.h"
#include "shell/fatal.h"
#include "shell/opener_facility.h"
#include "src/main_window.h"
#include "src/start_up.h"

int main() {
  using namespace tessivo;

  shell::AppBuilder builder;
  builder.facility(std::make_unique<notifications::NotificationFacility>());
  builder.facility(std::make_unique<shell::OpenerFacility>());
  builder.setup(open_main_window);

  auto config = build_on_large_stack(config::built_in);
  if (!config) shell::fatal("unable to create thread with 8MiB stack", config.error().message);

  auto app = builder.build(std::move(*config));
  if (!app) shell::fatal("Tessivo n'a pas pu démarrer", app.error().message);

  std::exit(app->run());
}
