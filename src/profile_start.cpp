#include "src/profile_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/identity.h"
#include "shell/desktop_entry.h"
#include "shell/local_file.h"
#include "shell/fatal.h"
#include "shell/instance/executable.h"
#include "shell/instance/launch_message.h"
#include "shell/private_folder.h"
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
  return start;
}

shell::instance::Claim claim_profile(const shell::instance::Claim* claim, const ProfileStart& start,
                                     const shell::AppIdentity& identity, int argc, char** argv, bool handed_off) {
  const std::string socket = shell::instance::socket_name(identity.identifier);
  if (claim) {
    // Found on disk by the launcher under a name whose id is not its
    // folder's: a name file changed by hand, which must not open another
    // profile's data.
    if (claim->socket_path.empty() || claim->socket_path.ends_with("/" + socket)) return *claim;
    shell::fatal("Tessivo n'a pas pu démarrer", "le profil « " + start.profile.name + " » ne correspond pas à son dossier");
  }
  auto mine = shell::instance::claim(identity.identifier, config::identity::kProgramName,
                                     shell::instance::this_launch(std::vector<std::string>(argv, argv + argc), handed_off));
  if (mine.role == shell::instance::Claim::Role::SecondLaunch) std::exit(0);
  return mine;
}

void prepare_profile(ProfileStart& start, const shell::AppIdentity& identity) {
  if (start.profile.is_default()) return;
  const std::string inside = std::string(profiles::kProfilesFolder) + "/" + *start.profile.id;
  for (const std::string& program : {start.program.data, start.program.cache, start.program.state})
    if (auto made = shell::make_private_folder_below(program, inside); !made)
      shell::fatal("Tessivo n'a pas pu démarrer", made.error().message);
  auto name = profiles::create_profile(start.program.data, *start.profile.id, start.profile.name);
  if (!name) shell::fatal("Tessivo n'a pas pu démarrer", name.error().message);
  // The folder is this name's only if the name it keeps is the same name:
  // two names whose digests met must not share one account's data.
  const auto kept = check_profile_name(*name);
  if (!kept || kept.key != check_profile_name(start.profile.name).key)
    refuse("tessivo : le profil " + printable_argument(start.profile.name) + " a le même dossier que le profil " +
           printable_argument(*name) + " : choisissez un autre nom");
  start.profile.name = *name;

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
  if (auto written = shell::write_local_file(folder, file, *entry); !written)
    std::fprintf(stderr, "tessivo: %s\n", written.error().message.c_str());
}

void remove_profile(const ProfileStart& start, const shell::AppIdentity& identity) {
  if (start.profile.is_default()) return;
  const std::string& id = *start.profile.id;
  if (profiles::read_last_profile(start.program.state, start.program.data) == id)
    profiles::write_last_profile(start.program.state, std::nullopt);
  if (auto removed = shell::remove_desktop_entry(applications_folder(start.folders), identity.identifier + ".desktop");
      !removed)
    std::fprintf(stderr, "tessivo: %s\n", removed.error().message.c_str());
  for (const std::string& program : {start.program.data, start.program.cache, start.program.state})
    if (auto removed = profiles::remove_profile_folder(program, id); !removed)
      std::fprintf(stderr, "tessivo: %s\n", removed.error().message.c_str());
}

}  // namespace tessivo
