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
  std::string config;  // where the desktop's autostart folder is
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

// A profile's name is at most this many characters (code points, in NFC).
inline constexpr std::size_t kMaxProfileName = 40;
// The longest name file read: the longest name, each character 4 bytes.
inline constexpr std::size_t kMaxStoredName = kMaxProfileName * 4;

// Characters no name holds, whether typed or read from disk: controls (C0,
// DEL, C1), the line and paragraph separators, and those that show as
// nothing or turn the text's direction (Unicode's Default_Ignorable_Code_Point,
// which has the bidirectional controls, the zero-width characters and the
// Hangul fillers).
bool never_in_names(char32_t code);

// `text` as a terminal may print it: every character of a name as it is;
// every byte of anything never_in_names() refuses, and of what is not
// UTF-8, as \xNN.
std::string printable_name(std::string_view text);

// The name profile `id` was created with, from its folder under the
// program's data folder; nothing when the folder or the file is missing or
// a link, or the name is longer than kMaxStoredName, is not UTF-8 or holds a
// character never_in_names() refuses or a '/'.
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

// The profile's name as its data folder holds it, and whether the folder
// was made just now.
struct SettledProfile {
  std::string name;
  bool made = false;
  bool operator==(const SettledProfile&) const = default;
};

// The profile's data folder as it is, when it holds a name; otherwise one
// made afresh (private), named `name`: made under a name of its own, named,
// then moved in place, so that a folder at <id> always has its name. A
// folder found there without one (left by a removal that stopped half-way,
// or put there by hand) is not the profile's: it is moved aside and
// deleted first. A link at the folder is refused. Of two launches that
// create the same profile at once, the first one's folder and name stay.
Result<SettledProfile> create_profile(const std::string& program_data_folder, std::string_view id,
                                      std::string_view name);

// A profile's removal starts with a mark beside its folders, then its name
// goes: no launch finds it any more by its name, and should the removal
// stop half-way, the next start of any profile finishes it
// (removals_pending()). The mark goes once everything else has.
Result<void> mark_removed(const std::string& program_data_folder, std::string_view id);
std::vector<std::string> removals_pending(const std::string& program_data_folder);
void unmark_removed(const std::string& program_data_folder, std::string_view id);

// Deletes <program_folder>/profiles/<id> whole: first renamed out of the
// way (a launch meanwhile finds no half profile), then emptied without
// following any link in it (a link is removed, what it points to left
// alone). Leftovers of an earlier removal that stopped half-way go too.
Result<void> remove_profile_folder(const std::string& program_folder, std::string_view id);

}  // namespace tessivo::profiles
