#include "src/second_launch.h"

#include "src/launch_request.h"
#include "src/main_window.h"

namespace tessivo {

void on_second_launch(shell::AppHandle app, std::vector<std::string> arguments, std::string, std::string activation_token) {
  // The first argument is the program's name.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  auto service = parse_service_origin(app.config().deployment.service_origin);
  if (!service) return;
  const auto launch = read_launch(arguments, NavigationPolicy(service->host), service->origin);
  hand_off_launch(app, launch);
  auto window = app.window("main");
  if (!window) return;
  if (launch.open) {
    if (auto address = url::Url::parse(*launch.open)) window->load(*address);
  } else if (!launch.hand_off.empty() || launch.hidden) {
    return;
  }
  window->restore();
  window->focus(activation_token);
  if (activation_token.empty()) window->request_attention();
}

}  // namespace tessivo
