#include "src/second_launch.h"

namespace tessivo {

void on_second_launch(shell::AppHandle app, std::vector<std::string>, std::string) {
  auto window = app.window("main");
  if (!window) return;
  window->restore();
  window->focus();
}

}  // namespace tessivo
