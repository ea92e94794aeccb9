// Profiles: one account each, in a process of its own with its own data,
// window, desktop entry and notifications. What a name may be, what names
// it, and what a profile looks like on the desktop, decided here without
// touching anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_config.h"
#include "shell/files/desktop_entry.h"
#include "src/profile_store.h"

namespace tessivo {

using profiles::kMaxProfileName;

enum class NameFault {
  Empty,
  TooLong,
  NotText,       // bytes that are not UTF-8
  BadStart,      // '-', '.' or a space first
  BadCharacter,  // anything but letters, digits, spaces, '-', '_' and '.'
  Invisible,     // a letter that shows as nothing (a Hangul filler), or a name of such
};

struct NameCheck {
  std::optional<NameFault> fault;
  char32_t character = 0;  // the first one refused, for BadCharacter
  // Accepted: the name as shown (NFC) and the key two names share when
  // they are the same name (NFKC, case-folded: "Équipe", "ÉQUIPE" and
  // "E\u0301quipe" are one).
  std::string name;
  std::string key;
  explicit operator bool() const { return !fault; }
};

// A name is 1 to 40 characters (after NFC): letters and digits of any
// script (with their combining marks), spaces, '-', '_' and '.', not
// starting with '-', '.' or a space; none of them one that shows as
// nothing (profiles::never_in_names()), so that no two names look alike
// for that.
NameCheck check_profile_name(std::string_view raw);

// The name of an existing profile that a new name looks like to a reader
// without being the same name: their keys differ, their confusable
// skeletons (Unicode's confusables, as ICU's spoof checker maps them) are
// the same ("Wоrk" with a Cyrillic "о" and "Work"). `name` is an accepted
// check; `existing` are stored names.
std::optional<std::string> looks_like(const NameCheck& name, const std::vector<std::string>& existing);

// The line that refuses a new name for the one it looks like.
std::string lookalike_refusal_line(std::string_view raw, std::string_view existing);
// The same, in the user's language, for the dialog that asks a name.
std::string lookalike_refusal_text(std::string_view existing);

// One line for the standard error, in French (the launch's own words, like
// every start-up message), the name shown with its escapes.
std::string name_refusal_line(std::string_view raw, const NameCheck& check);
// The reason in the user's language, for the dialog that asks a name;
// empty for an empty name, which needs none.
std::string name_refusal_text(const NameCheck& check);

// The first 16 hexadecimal digits (64 bits) of the key's SHA-256: names
// that are the same name share it; two others would need a collision,
// which start-up catches (the name kept in the profile's folder must be the
// same name) rather than open one's data for the other. It holds nothing
// but [0-9a-f]: no name reaches outside the profiles' folder. Short, so
// that the profile's channel fits in a socket's address.
std::string profile_id(std::string_view key);

struct Profile {
  std::optional<std::string> id;  // none: the default profile
  std::string name;               // empty for the default
  bool is_default() const { return !id; }
  bool operator==(const Profile&) const = default;
};

// The program's identity as the profile's: the default's is the built-in
// one with the program's folders; another's has its own application id
// (<identifier>.p<id>), name ("Tessivo (NAME)") and folders
// (<program folder>/profiles/<id>), and the program's icon.
shell::AppIdentity profile_identity(const shell::AppIdentity& built_in, const Profile& profile,
                                    const profiles::BaseFolders& program);

// "Tessivo", or "Tessivo — NAME".
std::string profile_window_title(std::string_view product_name, const Profile& profile);

// What starts the profile again: nothing for the default, else --profile NAME.
std::vector<std::string> profile_arguments(const Profile& profile);

// A profile's own desktop entry, which docks and menus show it by: its
// name, the program's icon, a command that starts it, and the class its
// windows carry. `identity` is the profile's.
shell::DesktopEntry profile_desktop_entry(const shell::AppIdentity& identity, const Profile& profile,
                                          std::string program);

}  // namespace tessivo
