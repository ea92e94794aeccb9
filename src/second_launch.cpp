/*
 * Carries a later launch's arguments into the running instance. They are read into a request
 * against the service's origin, the budget is spent on it, and only then is it acted on: first the
 * hand-off, then the main window.
 */
#include "src/second_launch.h"

#include "config/built_in.h"
#include "src/main_window.h"

namespace tessivo {

void on_second_launch(shell::AppHandle app, shell::instance::LaunchMessage launch, LaunchBudget& budget) {
  // The first argument is the program's name.
  if (!launch.arguments.empty()) launch.arguments.erase(launch.arguments.begin());
  auto service = parse_service_origin(app.config().deployment.service_origin);
  if (!service) return;
  auto request = read_launch(launch.arguments, NavigationPolicy(service->host), service->origin,
                             {.handed_off = launch.handed_off,
                              .came_back = [&app](std::string_view address) { return app.hand_off_came_back(address); }});
  budget.spend(request, LaunchBudget::Clock::now());
  hand_off_launch(app, request);
  // Looked up after the hand-off, which therefore happens even without a window.
  auto window = app.window(config::kMainWindow);
  if (!window) return;
  const auto steps = second_launch_steps(request, !launch.activation_token.empty());
  // Loading does not depend on bring_forward.
  if (steps.load) window->load(*request.open);
  if (!steps.bring_forward) return;
  window->restore();
  window->focus(launch.activation_token);
  if (steps.ask_attention) window->request_attention();
}

}  // namespace tessivo
