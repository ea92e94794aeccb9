// The languages text fields are checked in, as the user chose them in the
// Edit menu: the dictionaries are listed once the start is over, and the
// choice is kept between runs beside the window's own state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/policy/menu.h"
#include "shell/policy/spelling_languages.h"

namespace tessivo::shell {

class Platform;
class PlatformTimer;

class SpellingChoice : public std::enable_shared_from_this<SpellingChoice> {
 public:
  // `menu_changed` gets the Edit menu's languages item whenever it changes.
  SpellingChoice(Platform& platform, std::function<void(MenuItem)> menu_changed);
  ~SpellingChoice();

  // Lists the dictionaries a moment after the start: loading the spelling
  // library's back ends would take the processor from the first page, for
  // a submenu nobody opens in the first seconds. Nothing without a checker.
  void start();
  // A language of the submenu chosen ("spelling:<tag>"): ticked or
  // unticked, used and kept. An id naming no installed dictionary is
  // ignored.
  void chosen(const std::string& item_id);

 private:
  void listed(const std::vector<std::string>& tags);
  void use();

  Platform& platform_;
  std::function<void(MenuItem)> menu_changed_;
  // The dictionaries installed and the languages chosen among them, once
  // the platform has listed them.
  std::vector<Dictionary> dictionaries_;
  std::vector<std::string> chosen_;
  std::unique_ptr<PlatformTimer> timer_;
};

}  // namespace tessivo::shell
