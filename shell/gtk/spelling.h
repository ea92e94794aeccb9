// Spelling checked as the user types, in the languages the shell chose
// among the dictionaries installed.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/core/platform.h"

namespace tessivo::shell::gtk {

class SpellingChecker final : public Spelling {
 public:
  explicit SpellingChecker(WebKitWebContext* context) : context_(context) {}
  // Enchant's list (the engine's own spelling library), made on a thread of
  // its own: loading its back ends takes tens of milliseconds.
  void list(std::function<void(std::vector<std::string> tags)> installed) override;
  void use(const std::vector<std::string>& tags) override;
  // The dictionaries take some 200 ms to load and 15 MiB or more of memory:
  // checking starts at the user's first key press, not at start.
  void start();

 private:
  void apply();

  WebKitWebContext* context_;  // the platform's, which outlives this
  bool started_ = false;
  // Until the shell chose: the user's languages, as the locale names them.
  std::optional<std::vector<std::string>> languages_;
};

}  // namespace tessivo::shell::gtk
