#include "src/second_launch.h"

namespace tessivo {

void on_second_launch(shell::AppHandle app, std::vector<std::string>, std::string, std::string activation_token) {
  auto window = app.window("main");
  if (!window) return;
  window->restore();
  window->focus(activation_token);
  if (activation_token.empty()) window->request_attention();
}

}  // namespace tessivo
