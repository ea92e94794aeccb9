/*
 * Keeps profiles on disk: a folder per id below the program's folders, of which the one under data
 * holds a small file with the profile's name. That file makes the folder a profile; without it,
 * listing and lookup pass it by. Creation fills a folder under a temporary name and renames it
 * into place; removal sets a mark, takes the name away, then renames each folder aside before
 * deleting it, and the mark goes last. No state is held in memory: each call opens the folders
 * anew, so several processes can work on them, and renames settle who came first.
 */
#include "src/profile_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

#include "shell/instance/fd.h"
#include "shell/instance/utf8.h"
#include "shell/files/local_file.h"
#include "shell/files/private_folder.h"

namespace tessivo::profiles {

namespace {

using shell::instance::Fd;

// Holds the name alone, without a newline: plain_name() refuses control characters, so a file that
// ends with one is not read as a name.
constexpr char kNameFile[] = "name";
// In the program's state folder: the id of the profile used last and a newline.
constexpr char kLastProfileFile[] = "last-profile";
// A folder on its way out, renamed from its id before it is deleted. Like the two prefixes below,
// it starts with a dot, which is_profile_id() refuses, so such entries are not listed as profiles.
constexpr char kRemovedPrefix[] = ".removed-";
// An empty file that marks a removal under way. The id follows with no random part, so marking the
// same profile twice leaves one mark.
constexpr char kRemovingPrefix[] = ".removing-";
// A folder being filled by create_profile(), not yet moved to its id.
constexpr char kMadePrefix[] = ".made-";

// Default_Ignorable_Code_Point, from Unicode 15's DerivedCoreProperties.txt.
constexpr std::pair<char32_t, char32_t> kDefaultIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// An empty HOME counts as unset; the user database is asked next, and "/" is the last resort, so
// the result is not empty.
std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0]) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// An empty variable counts as unset, as the XDG rules have it. `under_home` brings its own leading
// slash.
std::string base(const char* variable, const char* under_home) {
  if (const char* value = std::getenv(variable); value && value[0]) return value;
  return home_folder() + under_home;
}

// At most `limit` bytes of the regular file `name` in `folder`, never
// through a link; nothing when there is no such file or it is longer.
std::optional<std::string> read_small_file(int folder, const char* name, std::size_t limit) {
  auto text = shell::read_local_file_at(folder, name, limit, shell::LinkAtPath::Refused);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Links are followed here, unlike in open_folder_at(): the user may keep a base folder elsewhere
// through a link. A failed open leaves errno for failure() to report.
Fd open_folder(const std::string& path) { return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Opens relative to a folder already held, so a path changed meanwhile cannot lead elsewhere, and
// refuses a link at `name`.
Fd open_folder_at(int parent, const char* name) {
  return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// What may stand in a name file: wider than check_profile_name(), which also limits the kinds of
// characters. The UTF-8 test has to come first, since the loop advances by the length of each
// sequence and would stay in place on a length of zero.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxStoredName || !shell::instance::is_valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    char32_t code = 0;
    const std::size_t length = shell::instance::utf8_sequence_at(name, i, code);
    if (code == '/' || never_in_names(code)) return false;
    i += length;
  }
  return true;
}

// A folder a launch made to move in place, that stayed: that launch ended
// before it could (one under way moves its own within moments).
bool long_left(int folder, const std::string& name) {
  struct stat info {};
  // Looks at the entry itself, not at what a link points to. Ten minutes without a change make it
  // a leftover: last changed at 12:00:00, it may go from 12:10:01. When it cannot be examined, it
  // is not called old.
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && ::time(nullptr) - info.st_mtime > 600;
}

// A name of its own in a folder, for what is made there before it is
// moved in place.
std::string unique_name(std::string_view prefix, std::string_view id) {
  // The random part keeps two launches making the same profile apart: each fills its own folder,
  // such as ".made-0123456789abcdef-42".
  std::random_device random;
  return std::string(prefix) + std::string(id) + "-" + std::to_string(random());
}

std::string temporary_name(std::string_view name) {
  std::random_device random;
  // Gives a name such as ".last-profile.42.tmp", used in the same folder as the final file so that
  // a rename can put it in place.
  return "." + std::string(name) + "." + std::to_string(random()) + ".tmp";
}

// Reads errno, so it has to follow the failed call directly: another system call in between could
// replace the reason.
Unexpected<Error> failure(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

// Deeper than any folder the program or its engine makes: left alone
// rather than risk the stack.
constexpr int kMaxDepth = 64;

}  // namespace

// Control characters, the line and paragraph separators, then the ignorable ranges; an ordinary
// space passes. Both new and stored names go through this test, so a code added here also makes
// stored names that contain it unreadable, and their profiles drop out of list_profiles().
bool never_in_names(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029) return true;
  return std::any_of(std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable),
                     [code](const auto& range) { return code >= range.first && code <= range.second; });
}

// Escapes byte by byte what would not show or is not UTF-8: a newline becomes "\x0a", the
// zero-width space U+200B "\xe2\x80\x8b". The rest is copied as it is.
std::string printable_name(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = shell::instance::utf8_sequence_at(text, i, code);
    if (length > 0 && !never_in_names(code)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // A length of 0 means no valid sequence starts here: one byte is escaped and skipped, so the
    // loop still moves on.
    for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
      char escaped[5];
      // Without the cast, a byte above 0x7F could be widened as a negative number and print as
      // more than two digits.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      out += escaped;
    }
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

BaseFolders base_folders() {
  // Filled by position: data, cache, state, config. program_folders() relies on the same order.
  return {base("XDG_DATA_HOME", "/.local/share"), base("XDG_CACHE_HOME", "/.cache"),
          base("XDG_STATE_HOME", "/.local/state"), base("XDG_CONFIG_HOME", "/.config")};
}

BaseFolders program_folders(const BaseFolders& base, std::string_view identifier) {
  const std::string inside = "/" + std::string(identifier);
  return {base.data + inside, base.cache + inside, base.state + inside, base.config + inside};
}

// The first name given wins; later ones are read, so that their values are not taken for
// addresses, and then dropped. A "--profile" that ends the line sets `missing_name` even after a
// good name, and choose_profile() refuses the launch for it.
ProfileArguments read_profile_arguments(const std::vector<std::string>& arguments) {
  ProfileArguments found;
  const std::string prefix = std::string(kProfileOption) + "=";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string> name;
    if (argument == kProfileOption) {
      if (i + 1 == arguments.size()) {
        found.missing_name = true;
        continue;
      }
      // The next argument is the name even if it starts with a dash; whether such a name is
      // allowed is for check_profile_name() to say.
      name = arguments[++i];
    } else if (argument.starts_with(prefix)) {
      // "--profile=" gives an empty name, not a missing one: it is refused later as a name that is
      // empty.
      name = argument.substr(prefix.size());
    } else if (argument == kListOption) {
      found.list = true;
    } else if (!argument.starts_with("--")) {
      // Whatever does not begin with two dashes counts, a single-dash argument included.
      found.addresses = true;
    }
    if (name && !found.name) found.name = std::move(name);
  }
  return found;
}

// The gate before an id becomes part of a path: with only 0-9 and a-f it can hold neither "/" nor
// ".". Capitals are refused, so an id has one spelling.
bool is_profile_id(std::string_view text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string profile_folder(const std::string& program_folder, std::string_view id) {
  // Only builds the text: it neither checks `id` nor looks at the disk.
  return program_folder + "/" + kProfilesFolder + "/" + std::string(id);
}

std::string profile_identifier(std::string_view program_identifier, std::string_view id) {
  // The "p" lets the last part start with a letter even when the id starts with a digit, which
  // D-Bus names do not allow there.
  return std::string(program_identifier) + ".p" + std::string(id);
}

// Decides whether a profile exists: its folder must open without a link on the way from the
// program's folder, and its name file must hold a plain name. Every failure gives the same empty
// answer, so it does not tell a missing profile from an unreadable one.
std::optional<std::string> stored_name(const std::string& program_data_folder, std::string_view id) {
  if (!is_profile_id(id)) return std::nullopt;
  const Fd program = open_folder(program_data_folder);
  if (!program) return std::nullopt;
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return std::nullopt;
  const Fd folder = open_folder_at(profiles.get(), std::string(id).c_str());
  if (!folder) return std::nullopt;
  auto name = read_small_file(folder.get(), kNameFile, kMaxStoredName);
  if (!name || !plain_name(*name)) return std::nullopt;
  return name;
}

std::vector<StoredProfile> list_profiles(const std::string& program_data_folder) {
  std::vector<StoredProfile> found;
  const Fd program = open_folder(program_data_folder);
  if (!program) return found;
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return found;
  for (auto& id : shell::names_in_folder(profiles.get()))
    if (is_profile_id(id))
      if (auto name = stored_name(program_data_folder, id)) found.push_back({std::move(id), std::move(*name)});
  // By bytes, not by the rules of a language: "Zoe" comes before "anna".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

// Compares with the stored spelling byte for byte: "work" does not find "Work". choose_profile()
// goes by the folded key instead.
std::optional<std::string> find_profile(const std::string& program_data_folder, std::string_view name) {
  for (auto& profile : list_profiles(program_data_folder))
    if (profile.name == name) return std::move(profile.id);
  return std::nullopt;
}

std::optional<std::string> read_last_profile(const std::string& program_state_folder,
                                             const std::string& program_data_folder) {
  const Fd folder = open_folder(program_state_folder);
  if (!folder) return std::nullopt;
  auto text = read_small_file(folder.get(), kLastProfileFile, 64);
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  // A note that names a profile since removed, or holds something other than an id, reads as no
  // note. stored_name() checks the id before using it in a path.
  if (!stored_name(program_data_folder, *text)) return std::nullopt;
  return text;
}

// Without an id the note is taken away, which stands for the default profile. Failures are silent,
// as the note is only a convenience.
void write_last_profile(const std::string& program_state_folder, std::optional<std::string_view> id) {
  if (id && !is_profile_id(*id)) return;
  const Fd folder = open_folder(program_state_folder);
  if (!folder) return;
  auto now = read_small_file(folder.get(), kLastProfileFile, 64);
  if (now && !now->empty() && now->back() == '\n') now->pop_back();
  if (!id) {
    if (now) ::unlinkat(folder.get(), kLastProfileFile, 0);
    return;
  }
  if (now == *id) return;
  // Whole or not at all; a small file not worth an fsync: losing it costs
  // a link that opens in the default profile.
  const std::string temporary = temporary_name(kLastProfileFile);
  Fd file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return;
  const bool written = shell::write_all(file.get(), std::string(*id) + "\n");
  file.reset();
  // The rename replaces the old note in one step, so a reader finds the old or the new one. When
  // writing or renaming fails, the old note stays and the temporary file goes.
  if (!written || ::renameat(folder.get(), temporary.c_str(), folder.get(), kLastProfileFile) != 0)
    ::unlinkat(folder.get(), temporary.c_str(), 0);
}

// Gives back the name the folder keeps, which may not be `name`: when the profile exists, its
// stored name is returned with `made` false and nothing is written. The caller has to compare the
// two, as settle_profile() does, before it opens the data.
Result<SettledProfile> create_profile(const std::string& program_data_folder, std::string_view id,
                                      std::string_view name) {
  if (!is_profile_id(id) || !plain_name(name)) return fail("not a profile's id and name");
  const std::string path = profile_folder(program_data_folder, id);
  if (auto made = shell::make_private_folder_below(program_data_folder, kProfilesFolder); !made)
    return Unexpected(made.error());
  const Fd program = open_folder(program_data_folder);
  if (!program) return failure(program_data_folder);
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return failure(program_data_folder + "/" + kProfilesFolder);
  const std::string id_text(id);
  // Twice at most: a folder without a name goes aside, then ours goes in.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat info {};
    // The entry itself is examined, so a link at the id is seen as a link and refused just below
    // rather than followed.
    if (::fstatat(profiles.get(), id_text.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(info.st_mode)) return fail(path + " is not a folder, which the program does not follow");
      const Fd folder = open_folder_at(profiles.get(), id_text.c_str());
      if (!folder) return failure(path);
      if (auto stored = read_small_file(folder.get(), kNameFile, kMaxStoredName); stored && plain_name(*stored))
        return SettledProfile{std::move(*stored), false};
      // Nobody's profile: whatever it holds is never opened as this one.
      if (auto removed = remove_profile_folder(program_data_folder, id); !removed) return Unexpected(removed.error());
      // The id is free now: the next pass finds nothing there and makes the folder.
      continue;
    }
    // Still the errno of fstatat(), since the branch above does not fall through. Only a missing
    // entry lets the folder be made.
    if (errno != ENOENT) return failure(path);
    // Made and named under a name of its own, then moved in place whole.
    const std::string made = unique_name(kMadePrefix, id);
    if (::mkdirat(profiles.get(), made.c_str(), 0700) != 0) return failure(path);
    bool named = false;
    if (const Fd folder = open_folder_at(profiles.get(), made.c_str())) {
      Fd file(::openat(folder.get(), kNameFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      // On disk before the rename, so that a folder found at its id after a crash does not have a
      // half-written name.
      named = file && shell::write_all(file.get(), name) && ::fsync(file.get()) == 0;
    }
    // A plain rename would replace an empty folder already at the id; with this flag whoever comes
    // first keeps the place.
    if (named && ::renameat2(profiles.get(), made.c_str(), profiles.get(), id_text.c_str(), RENAME_NOREPLACE) == 0)
      return SettledProfile{std::string(name), true};
    // Kept aside because the clean-up below makes system calls of its own, which may change errno.
    const int error = errno;
    (void)shell::remove_tree_at(profiles.get(), made, 2);
    // Another launch's folder went in first: its name stays.
    if (named && (error == EEXIST || error == ENOTEMPTY)) continue;
    errno = error;
    return failure(path);
  }
  // Reached when every pass ended in another try, with other processes changing the same id
  // meanwhile.
  return fail(path + " could not be made");
}

// The order matters: the mark reaches the disk first, and only then does the name go. If the
// process ends in between, the mark is there for finish_removals_left(). The other way round, a
// folder without a name could stay with nothing to say that it should be removed.
Result<void> mark_removed(const std::string& program_data_folder, std::string_view id) {
  if (!is_profile_id(id)) return fail("not a profile's id");
  const Fd program = open_folder(program_data_folder);
  if (!program) return failure(program_data_folder);
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return failure(program_data_folder + "/" + kProfilesFolder);
  const std::string mark = kRemovingPrefix + std::string(id);
  Fd file(::openat(profiles.get(), mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The folder is synced as well as the file: the file's own sync need not keep its entry in the
  // folder.
  if (!file || ::fsync(file.get()) != 0 || ::fsync(profiles.get()) != 0) return failure(mark);
  // From here the profile is no longer listed, though its data is still there. A folder or name
  // already gone is no failure, so marking again works.
  if (const Fd folder = open_folder_at(profiles.get(), std::string(id).c_str()))
    if (::unlinkat(folder.get(), kNameFile, 0) != 0 && errno != ENOENT) return failure(kNameFile);
  return {};
}

std::vector<std::string> removals_pending(const std::string& program_data_folder) {
  std::vector<std::string> ids;
  const Fd program = open_folder(program_data_folder);
  if (!program) return ids;
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return ids;
  // sizeof counts the terminator, hence the 1 taken off: 10 characters are cut from
  // ".removing-0123456789abcdef", which leaves the id.
  for (auto& name : shell::names_in_folder(profiles.get()))
    if (name.starts_with(kRemovingPrefix) && is_profile_id(std::string_view(name).substr(sizeof kRemovingPrefix - 1)))
      ids.push_back(name.substr(sizeof kRemovingPrefix - 1));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Comes last in a removal: while the mark stands, the next start goes through the removal again.
// settle_profile() calls it too for a profile made now, since an old mark of the same id would
// have its new files removed.
void unmark_removed(const std::string& program_data_folder, std::string_view id) {
  if (!is_profile_id(id)) return;
  const Fd program = open_folder(program_data_folder);
  if (!program) return;
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return;
  ::unlinkat(profiles.get(), (kRemovingPrefix + std::string(id)).c_str(), 0);
}

// Renames first, deletes after: the id is free at once, and a deletion that stops half-way does
// not leave a partial folder under it. A folder that does not exist counts as removed, so a
// removal can be repeated until all its parts are gone.
Result<void> remove_profile_folder(const std::string& program_folder, std::string_view id) {
  if (!is_profile_id(id)) return fail("not a profile's id");
  const Fd program = open_folder(program_folder);
  if (!program) return errno == ENOENT ? Result<void>{} : Result<void>(failure(program_folder));
  const Fd profiles = open_folder_at(program.get(), kProfilesFolder);
  if (!profiles) return errno == ENOENT ? Result<void>{} : Result<void>(failure(program_folder + "/" + kProfilesFolder));
  const std::string removed = kRemovedPrefix + std::string(id) + "-" + std::to_string(std::random_device{}());
  // When there is nothing at the id, the work goes on to the leftovers below.
  if (::renameat(profiles.get(), std::string(id).c_str(), profiles.get(), removed.c_str()) != 0 && errno != ENOENT)
    return failure(profile_folder(program_folder, id));
  // This removal's, and any an earlier one left half-way.
  bool all = true;
  // Takes the leftovers of other ids too. Folders being made are spared until they are old, as
  // another launch may be filling one. The deletion stands before `&& all` so that it still runs
  // after an earlier one failed.
  for (const auto& leftover : shell::names_in_folder(profiles.get()))
    if (leftover.starts_with(kRemovedPrefix) || (leftover.starts_with(kMadePrefix) && long_left(profiles.get(), leftover)))
      all = shell::remove_tree_at(profiles.get(), leftover, kMaxDepth) && all;
  if (!all) return fail(program_folder + "/" + kProfilesFolder + "/" + removed + " could not be removed whole");
  return {};
}

}  // namespace tessivo::profiles
