// What start-up does for the profile a launch names: the name checked
// (refused with one line and status 2, nothing made), the instance claimed
// when the launcher could not, the profile's folders, name and desktop
// entry made; and, once its window is gone for good, the profile removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/core/app_config.h"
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
// status 2 for a name that cannot be one, a new profile's name that looks
// like another profile's, or "--profile" without a name.
ProfileStart choose_profile(const std::vector<std::string>& arguments, std::string_view identifier);

// The launcher claims the channel of a profile it found on disk; for any
// other this process does, and ends here when the profile already runs
// (the launch went to it). `claim` is the launcher's, or null.
shell::instance::Claim claim_profile(const shell::instance::Claim* claim, const ProfileStart& start,
                                     const std::string& application_id, int argc, char** argv, bool handed_off);

// A profile other than the default gets its folders (private; a link at
// one is refused: the program stops) and its name: the one stored, which
// every name of the profile (its title, its notifications, its desktop
// entry) comes from, whatever way the launch wrote it. A profile made now
// has folders made afresh: nothing left from an earlier one of its id is
// kept.
void settle_profile(ProfileStart& start);

// The entry that names a profile other than the default to docks and
// menus, written when missing or no longer what it should be. `identity`
// is the profile's.
void write_profile_entry(const ProfileStart& start, const shell::AppIdentity& identity);

// A removal the user confirmed, under way: the profile takes no more
// launches (its channel's lock is held until the end) and is marked, so
// that a removal that stops half-way is finished by the next start.
class ProfileRemoval {
 public:
  ProfileRemoval(const ProfileStart& start, std::string application_id);
  // Once the engine's processes of the profile have ended: its folders,
  // desktop entry, start at login, note of the last profile and channel go.
  void finish();

 private:
  ProfileStart start_;
  std::string application_id_;
  shell::instance::Fd channel_;
};

// Finishes the removals that stopped half-way (the process ended first),
// of profiles that are not starting or running now.
void finish_removals_left(const ProfileStart& start, std::string_view program_identifier);

// The user's applications folder, where a profile's desktop entry goes.
std::string applications_folder(const profiles::BaseFolders& folders);

}  // namespace tessivo
