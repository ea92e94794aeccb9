// Starting with the user's session on a freedesktop desktop: an XDG
// Autostart entry in the user's autostart folder.
#pragma once

#include <string>
#include <vector>

#include "shell/core/platform.h"
#include "shell/result.h"

namespace tessivo::shell::gtk {

// `$XDG_CONFIG_HOME/autostart/<entry_name>` exists (a link there counts: the
// user made it).
bool autostart_entry_present(const std::string& entry_name);

// Writes the entry that starts the running executable (the launcher the
// user started, so that the entry runs the same installation) with
// `arguments`, then reads it back as the desktop will (GIO): an entry the
// desktop would not run is removed and reported, never left switched on.
// With `on` false, removes the entry.
Result<void> set_autostart_entry(bool on, const std::string& entry_name, const std::string& name,
                                 const std::string& icon, const std::vector<std::string>& arguments);

// The program's entry, `entry_name` in the autostart folder.
class AutostartEntry final : public LoginStart {
 public:
  AutostartEntry(std::string entry_name, std::string name, std::string icon)
      : entry_name_(std::move(entry_name)), name_(std::move(name)), icon_(std::move(icon)) {}
  bool enabled() override { return autostart_entry_present(entry_name_); }
  Result<void> set(bool on, const std::vector<std::string>& arguments) override {
    return set_autostart_entry(on, entry_name_, name_, icon_, arguments);
  }

 private:
  std::string entry_name_;
  std::string name_;
  std::string icon_;
};

}  // namespace tessivo::shell::gtk
