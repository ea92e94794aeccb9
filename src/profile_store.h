// The profiles on disk, and what a launch reads of them before anything
// else is loaded: plain POSIX, so that the launcher finds the running
// instance of a profile in a few milliseconds.
//
// Each profile has a folder of its own under each of the program's base
// folders: <program folder>/profiles/<id>, where the id names it (see
// profile.h) and the data folder's `name` file holds the name it was
// created with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace tessivo::profiles {

inline constexpr std::string_view kProfileOption = "--profile";
inline constexpr std::string_view kListOption = "--list-profiles";
inline constexpr char kProfilesFolder[] = "profiles";

// The user's base folders as the desktop's libraries read them: each
// XDG_*_HOME variable when it is set and not empty, else its place under
// the home folder.
struct BaseFolders {
  std::string data;
  std::string cache;
  std::string state;
};
BaseFolders base_folders();
// The program's own under each: <base>/<identifier>. They are the default
// profile's, and hold the others' under profiles/.
BaseFolders program_folders(const BaseFolders& base, std::string_view identifier);

// What a launch's arguments (without the program's name) say of profiles.
struct ProfileArguments {
  // The first "--profile NAME" or "--profile=NAME".
  std::optional<std::string> name;
  // "--profile" last, with nothing after it.
  bool missing_name = false;
  bool list = false;
  // Some argument is neither an option nor an option's value: an address.
  bool addresses = false;
};
ProfileArguments read_profile_arguments(const std::vector<std::string>& arguments);

// 16 lower-case hexadecimal digits.
bool is_profile_id(std::string_view text);

// <program_folder>/profiles/<id>.
std::string profile_folder(const std::string& program_folder, std::string_view id);

// The profile's application id, <program_identifier>.p<id>: its instance's
// channel, its window class and its desktop entry's name. The launcher and
// the application must name it alike.
std::string profile_identifier(std::string_view program_identifier, std::string_view id);

// The longest name file read: 40 characters of 4 bytes.
inline constexpr std::size_t kMaxStoredName = 160;

// The name profile `id` was created with, from its folder under the
// program's data folder; nothing when the folder or the file is missing or
// a link, or the name is longer than kMaxStoredName, is not UTF-8 or holds a
// control character or a '/'.
std::optional<std::string> stored_name(const std::string& program_data_folder, std::string_view id);

struct StoredProfile {
  std::string id;
  std::string name;
  bool operator==(const StoredProfile&) const = default;
};
// Every profile with a name, in the order of their names' bytes.
std::vector<StoredProfile> list_profiles(const std::string& program_data_folder);
// The id of the profile with exactly this name.
std::optional<std::string> find_profile(const std::string& program_data_folder, std::string_view name);

// The profile whose window the user used last, kept in the program's state
// folder: an id whose profile has a name, or nothing (the default).
std::optional<std::string> read_last_profile(const std::string& program_state_folder,
                                             const std::string& program_data_folder);
// Written only when it changes; the default clears it.
void write_last_profile(const std::string& program_state_folder, std::optional<std::string_view> id);

// Makes the profile's data folder (private, no link in it followed) and
// gives it `name` unless it has one already: of two launches that create
// the same profile at once, the first name written stays. Returns the name
// the profile has.
Result<std::string> create_profile(const std::string& program_data_folder, std::string_view id, std::string_view name);

// Deletes <program_folder>/profiles/<id> whole: first renamed out of the
// way (a launch meanwhile finds no half profile), then emptied without
// following any link in it (a link is removed, what it points to left
// alone). Leftovers of an earlier removal that stopped half-way go too.
Result<void> remove_profile_folder(const std::string& program_folder, std::string_view id);

}  // namespace tessivo::profiles
