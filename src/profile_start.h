// What start-up does for the profile a launch names: the name checked
// (refused with one line and status 2, nothing made), the instance claimed
// when the launcher could not, the profile's folders, name and desktop
// entry made; and, once its window is gone for good, the profile removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.h"
#include "shell/instance/channel.h"
#include "src/profile.h"
#include "src/profile_store.h"

namespace tessivo {

struct ProfileStart {
  Profile profile;
  profiles::BaseFolders folders;
  // The program's own folders: the default profile's, where the others are.
  profiles::BaseFolders program;
};

// The profile `arguments` (without the program's name) ask for. Exits with
// status 2 for a name that cannot be one, or "--profile" without a name.
ProfileStart choose_profile(const std::vector<std::string>& arguments, std::string_view identifier);

// The launcher claims the channel of a profile it found on disk; for any
// other this process does, and ends here when the profile already runs
// (the launch went to it). `claim` is the launcher's, or null.
shell::instance::Claim claim_profile(const shell::instance::Claim* claim, const ProfileStart& start,
                                     const shell::AppIdentity& identity, int argc, char** argv, bool handed_off);

// A profile other than the default gets its folders (private; a link at
// one is refused: the program stops), its name (the one written first, when
// two launches made it together) and its desktop entry.
void prepare_profile(ProfileStart& start, const shell::AppIdentity& identity);

// Deletes the profile: its folders, without following links; its desktop
// entry; the note that it was used last.
void remove_profile(const ProfileStart& start, const shell::AppIdentity& identity);

// The user's applications folder, where a profile's desktop entry goes.
std::string applications_folder(const profiles::BaseFolders& folders);

}  // namespace tessivo
