#include "src/profile_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/identity.h"
#include "shell/files/desktop_entry.h"
#include "shell/files/local_file.h"
#include "shell/fatal.h"
#include "shell/instance/executable.h"
#include "shell/instance/launch_message.h"
#include "shell/files/private_folder.h"
#include "src/launch_request.h"

namespace tessivo {

namespace {

[[noreturn]] void refuse(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::exit(2);
}

}  // namespace

std::string applications_folder(const profiles::BaseFolders& folders) { return folders.data + "/applications"; }

ProfileStart choose_profile(const std::vector<std::string>& arguments, std::string_view identifier) {
  ProfileStart start;
  start.folders = profiles::base_folders();
  start.program = profiles::program_folders(start.folders, identifier);
  const auto options = profiles::read_profile_arguments(arguments);
  if (options.missing_name) refuse("tessivo : l'option --profile attend un nom de profil");
  if (!options.name) return start;
  const auto check = check_profile_name(*options.name);
  if (!check) refuse(name_refusal_line(*options.name, check));
  start.profile = {profile_id(check.key), check.name};
  // A new profile's name must not pass for another's.
  if (!profiles::stored_name(start.program.data, *start.profile.id)) {
    std::vector<std::string> names;
    for (const auto& profile : profiles::list_profiles(start.program.data)) names.push_back(profile.name);
    if (auto other = looks_like(check, names)) refuse(lookalike_refusal_line(*options.name, *other));
  }
  return start;
}

shell::instance::Claim claim_profile(const shell::instance::Claim* claim, const ProfileStart& start,
                                     const std::string& application_id, int argc, char** argv, bool handed_off) {
  const std::string socket = shell::instance::socket_name(application_id);
  if (claim) {
    // Found on disk by the launcher under a name whose id is not its
    // folder's: a name file changed by hand, which must not open another
    // profile's data.
    if (claim->socket_path.empty() || claim->socket_path.ends_with("/" + socket)) return *claim;
    shell::fatal(config::identity::kCannotStart, "le profil « " + start.profile.name + " » ne correspond pas à son dossier");
  }
  auto mine = shell::instance::claim(application_id, config::identity::kProgramName,
                                     shell::instance::this_launch(std::vector<std::string>(argv, argv + argc), handed_off));
  if (mine.role == shell::instance::Claim::Role::SecondLaunch) std::exit(0);
  return mine;
}

namespace {

std::string autostart_folder(const profiles::BaseFolders& folders) { return folders.config + "/autostart"; }

// What a profile leaves on the user's disk: its folders, its desktop entry
// and start at login, the note that it was used last; then its mark. True
// when all went (the mark stays otherwise, for the next start to try again).
bool remove_profile_files(const ProfileStart& start, const std::string& id, const std::string& application_id) {
  if (profiles::read_last_profile(start.program.state, start.program.data) == id)
    profiles::write_last_profile(start.program.state, std::nullopt);
  bool all = true;
  const std::string entry = application_id + ".desktop";
  for (const std::string& folder : {applications_folder(start.folders), autostart_folder(start.folders)})
    if (auto removed = shell::remove_desktop_entry(folder, entry); !removed) {
      std::fprintf(stderr, "tessivo: %s\n", removed.error().message.c_str());
      all = false;
    }
  for (const std::string& program : {start.program.data, start.program.cache, start.program.state})
    if (auto removed = profiles::remove_profile_folder(program, id); !removed) {
      std::fprintf(stderr, "tessivo: %s\n", removed.error().message.c_str());
      all = false;
    }
  if (all) profiles::unmark_removed(start.program.data, id);
  return all;
}

}  // namespace

void settle_profile(ProfileStart& start) {
  if (start.profile.is_default()) return;
  const std::string& id = *start.profile.id;
  auto settled = profiles::create_profile(start.program.data, id, start.profile.name);
  if (!settled) shell::fatal(config::identity::kCannotStart, settled.error().message);
  // The folder is this name's only if the name it keeps is the same name:
  // two names whose digests met must not share one account's data.
  const auto kept = check_profile_name(settled->name);
  if (!kept || kept.key != check_profile_name(start.profile.name).key)
    refuse("tessivo : le profil " + printable_argument(start.profile.name) + " a le même dossier que le profil " +
           printable_argument(settled->name) + " : choisissez un autre nom");
  start.profile.name = settled->name;
  const std::string inside = std::string(profiles::kProfilesFolder) + "/" + id;
  for (const std::string& program : {start.program.cache, start.program.state}) {
    // A profile made now starts with nothing of one that had its id before.
    if (settled->made)
      if (auto removed = profiles::remove_profile_folder(program, id); !removed)
        shell::fatal(config::identity::kCannotStart, removed.error().message);
    if (auto made = shell::make_private_folder_below(program, inside); !made)
      shell::fatal(config::identity::kCannotStart, made.error().message);
  }
  if (settled->made) profiles::unmark_removed(start.program.data, id);
}

void write_profile_entry(const ProfileStart& start, const shell::AppIdentity& identity) {
  if (start.profile.is_default()) return;
  // The entry that names the profile to docks and menus, written whenever
  // it is missing or no longer what it should be (the program moved).
  auto entry = shell::desktop_entry_text(
      profile_desktop_entry(identity, start.profile, shell::instance::running_executable()));
  if (!entry) {
    std::fprintf(stderr, "tessivo: no desktop entry for this profile: %s\n", entry.error().message.c_str());
    return;
  }
  const std::string folder = applications_folder(start.folders);
  const std::string file = identity.identifier + ".desktop";
  // Ours to write: a link or anything larger than an entry is written over.
  const auto now = shell::read_local_file(folder + "/" + file, 64 * 1024, shell::LinkAtPath::Refused);
  if (now && *now == *entry) return;
  if (auto written = shell::write_local_file(folder, file, *entry, shell::FolderAccess::AsItIs); !written)
    std::fprintf(stderr, "tessivo: %s\n", written.error().message.c_str());
}

ProfileRemoval::ProfileRemoval(const ProfileStart& start, std::string application_id)
    : start_(start), application_id_(std::move(application_id)) {
  // Launches of the profile wait from now on, and start it anew once it is gone.
  channel_ = shell::instance::hold_channel(application_id_, config::identity::kProgramName, true);
  if (auto marked = profiles::mark_removed(start_.program.data, *start_.profile.id); !marked)
    std::fprintf(stderr, "tessivo: %s\n", marked.error().message.c_str());
}

void ProfileRemoval::finish() {
  remove_profile_files(start_, *start_.profile.id, application_id_);
  shell::instance::remove_channel(application_id_, config::identity::kProgramName);
  channel_.reset();
}

void finish_removals_left(const ProfileStart& start, std::string_view program_identifier) {
  for (const auto& id : profiles::removals_pending(start.program.data)) {
    const std::string application_id = profiles::profile_identifier(program_identifier, id);
    // This profile's own: this process holds its channel and makes it anew.
    if (start.profile.id == id) {
      remove_profile_files(start, id, application_id);
      continue;
    }
    // Another's, that nobody removes or starts now.
    const auto held = shell::instance::hold_channel(application_id, config::identity::kProgramName, false);
    if (!held || shell::instance::channel_answers(application_id, config::identity::kProgramName)) continue;
    if (remove_profile_files(start, id, application_id))
      shell::instance::remove_channel(application_id, config::identity::kProgramName);
  }
}

}  // namespace tessivo
