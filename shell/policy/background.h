// Whether the program lives on with its window closed. People keep the
// client of their service open all day for its notifications: where the
// desktop has a tray to show that the program still runs, closing the
// window only hides it. Where it has none, a hidden window would be an
// invisible process the user cannot reach: closing ends the program, and a
// window hidden when the tray goes comes back.
#pragma once

#include <chrono>

namespace tessivo::shell {

class BackgroundPolicy {
 public:
  // How long a start with the window hidden (at login) waits for a tray to
  // appear: the panel may come up after the program.
  static constexpr std::chrono::seconds kTrayWait{10};

  enum class Step {
    Nothing,
    Hide,           // hide the window; the program runs on
    Close,          // let the window close; the program ends with it
    ShowMinimized,  // bring the window back, minimised: no tray shows the program
  };

  // `start_hidden`: the window is not shown at start.
  explicit BackgroundPolicy(bool start_hidden) : hidden_(start_hidden), waiting_(start_hidden) {}

  Step tray_changed(bool available);
  Step close_requested();
  // kTrayWait after a hidden start.
  Step tray_wait_over();
  // The window was brought back (a second launch, a notification, the tray).
  void shown() { hidden_ = false; }

  bool hidden() const { return hidden_; }
  bool tray() const { return tray_; }

 private:
  bool hidden_;
  bool waiting_;
  bool tray_ = false;
};

}  // namespace tessivo::shell
