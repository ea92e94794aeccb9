/*
 * Turns the bytes given as a profile's name into a verdict, a form to show and a key to compare,
 * then derives what sets a profile apart on the desktop. check_profile_name() comes first: its key
 * goes to profile_id(), whose id gives the folders and the application id, and to looks_like(),
 * which holds it against the stored names. The refusal functions take the same check and put its
 * fault into words, in French for the standard error or translated for the dialog. Nothing here
 * keeps state between calls.
 */
#include "src/profile.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <cstdio>
#include <memory>

#include "shell/instance/utf8.h"
#include "shell/files/translation.h"
#include "src/launch_request.h"
#include "src/sha256.h"

namespace tessivo {

namespace {

// Goes by Unicode's general category, so letters and digits of any script pass without a list. Of
// the spaces only U+0020 passes: a tab or a no-break space is refused, and so are "½" (a number,
// but not a decimal digit) and emoji (symbols).
bool allowed_in_name(UChar32 code) {
  if (code == ' ' || code == '-' || code == '_' || code == '.') return true;
  switch (u_charType(code)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

bool is_mark(UChar32 code) {
  const auto type = u_charType(code);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

// At least four digits, more when the code needs them: a tab gives "U+0009", an emoji "U+1F600".
// The longest, "U+10FFFF", fits the buffer with room to spare.
std::string code_point(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

NameCheck check_profile_name(std::string_view raw) {
  NameCheck check;
  if (!shell::instance::is_valid_utf8(raw)) {
    check.fault = NameFault::NotText;
    return check;
  }
  // Long input is refused before it costs anything more.
  if (raw.size() > kMaxProfileName * 4 * 3) {
    check.fault = NameFault::TooLong;
    return check;
  }
  // ICU calls do nothing once `status` holds a failure, so one test after both lookups covers
  // them.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* folded = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) {
    check.fault = NameFault::NotText;
    return check;
  }
  const icu::UnicodeString name = nfc->normalize(icu::UnicodeString::fromUTF8(raw), status);
  if (U_FAILURE(status)) {
    check.fault = NameFault::NotText;
    return check;
  }
  // Code points, not UTF-16 units: a letter above U+FFFF takes two units in the string but counts
  // once against the limit.
  const int32_t length = name.countChar32();
  if (length == 0) {
    check.fault = NameFault::Empty;
    return check;
  }
  if (length > static_cast<int32_t>(kMaxProfileName)) {
    check.fault = NameFault::TooLong;
    return check;
  }
  // Steps by whole code points, so a surrogate pair is read as the one character it stands for.
  // The first fault found ends the check, and its character is the one the refusal names.
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    const UChar32 code = name.char32At(i);
    if (!allowed_in_name(code)) {
      check.fault = NameFault::BadCharacter;
      check.character = static_cast<char32_t>(code);
      return check;
    }
    // The three signs passed allowed_in_name(); only their place refuses them, and "_" may come
    // first. A mark needs a letter before it to sit on: alone in front, it would join whatever is
    // printed before the name.
    if (i == 0 && (code == '-' || code == '.' || code == ' ' || is_mark(code))) {
      check.fault = NameFault::BadStart;
      check.character = static_cast<char32_t>(code);
      return check;
    }
    // Still needed after allowed_in_name(): the Hangul filler U+3164 is a letter by category and
    // passes there, yet shows as nothing.
    if (profiles::never_in_names(static_cast<char32_t>(code))) {
      check.fault = NameFault::Invisible;
      check.character = static_cast<char32_t>(code);
      return check;
    }
  }
  // The key may differ in length from the name, as folding can expand a character: the single
  // letter "ﬁ" becomes "fi". The limit on length applies to the name, not to the key.
  const icu::UnicodeString key = folded->normalize(name, status);
  if (U_FAILURE(status)) {
    check.fault = NameFault::NotText;
    return check;
  }
  // What folds to nothing names nobody.
  if (key.isEmpty()) {
    // `character` stays 0, which tells the refusal functions that the whole name is at fault and
    // no single character can be shown.
    check.fault = NameFault::Invisible;
    return check;
  }
  // Both are filled only here, so a refused check has an empty name and an empty key.
  name.toUTF8String(check.name);
  key.toUTF8String(check.key);
  return check;
}

std::string name_refusal_line(std::string_view raw, const NameCheck& check) {
  std::string why;
  switch (check.fault.value_or(NameFault::Empty)) {
    case NameFault::Empty:
    case NameFault::TooLong:
      why = "un nom a de 1 à 40 caractères";
      break;
    case NameFault::NotText:
      why = "des octets qui ne sont pas de l'UTF-8";
      break;
    case NameFault::BadStart:
      why = "un nom ne commence ni par « - », ni par « . », ni par une espace";
      break;
    case NameFault::BadCharacter:
      why = "le caractère " + code_point(check.character) +
            " n'est pas permis : lettres, chiffres, espaces, « - », « _ » et « . » seulement";
      break;
    case NameFault::Invisible:
      // Two wordings for one fault: a given character that does not show, or a name that folds to
      // nothing.
      why = check.character ? "le caractère " + code_point(check.character) + " ne se voit pas"
                            : "un nom se voit";
      break;
  }
  return "tessivo : nom de profil refusé " + printable_argument(raw) + " : " + why;
}

std::string name_refusal_text(const NameCheck& check) {
  // An accepted check has no reason to give and returns the same empty text as an empty name.
  if (!check.fault) return {};
  switch (*check.fault) {
    case NameFault::Empty: return {};
    case NameFault::TooLong: return shell::tr("A name has at most 40 characters.");
    case NameFault::NotText: return shell::tr("This name is not text.");
    case NameFault::BadStart: return shell::tr("A name does not start with “-”, “.” or a space.");
    case NameFault::Invisible:
      if (!check.character) return shell::tr("A name is made of characters one can see.");
      return shell::tr("{0} shows as nothing: a name is made of characters one can see.",
                       {code_point(check.character)});
    case NameFault::BadCharacter: {
      std::string shown;
      icu::UnicodeString(static_cast<UChar32>(check.character)).toUTF8String(shown);
      // A character that shows as nothing (a control, a tab) is named by its number.
      if (u_isprint(static_cast<UChar32>(check.character)) == 0 || check.character == ' ') shown = code_point(check.character);
      return shell::tr("“{0}” cannot be part of a name: letters, digits, spaces, “-”, “_” and “.” can.", {shown});
    }
  }
  return {};
}

namespace {

// What a name looks like, as Unicode's confusables map it: two names with
// the same skeleton are hard to tell apart. Empty when it cannot be made.
std::string skeleton(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker(uspoof_open(&status), &uspoof_close);
  if (U_FAILURE(status)) return {};
  // A first guess at the room needed: 4 bytes of text get 32. When it falls short, ICU reports the
  // length it wants and the second attempt uses that.
  std::string out(text.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Cleared for each attempt: the overflow left by the first would make the second call return
    // at once.
    status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeletonUTF8(checker.get(), 0, text.data(), static_cast<int32_t>(text.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // One byte more than the skeleton, for the terminator ICU writes when it has room; the
      // resize after success cuts it off again.
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return {};
}

}  // namespace

std::optional<std::string> looks_like(const NameCheck& name, const std::vector<std::string>& existing) {
  if (!name) return std::nullopt;
  const std::string mine = skeleton(name.key);
  // Without this, a skeleton that could not be made would equal any other that could not, and
  // unrelated names would be reported as alike.
  if (mine.empty()) return std::nullopt;
  for (const auto& other : existing) {
    // Stored names are checked again to get their keys; one that no longer passes is left out. An
    // equal key means the same name, not a lookalike, and is passed over.
    const auto theirs = check_profile_name(other);
    if (theirs && theirs.key != name.key && skeleton(theirs.key) == mine) return other;
  }
  return std::nullopt;
}

std::string lookalike_refusal_line(std::string_view raw, std::string_view existing) {
  return "tessivo : nom de profil refusé " + printable_argument(raw) + " : il ressemble trop au profil " +
         printable_argument(existing) + " ; choisissez un autre nom";
}

std::string lookalike_refusal_text(std::string_view existing) {
  return shell::tr("This name looks too much like the profile “{0}”: choose another one.", {std::string(existing)});
}

// Folders, application id and channel all hang on this value: changing the folding, the digest or
// the length would give an existing name a new id, and its data would stay behind under the old
// one. is_profile_id() expects the same 16 digits.
std::string profile_id(std::string_view key) { return sha256_hex(key).substr(0, 16); }

shell::AppIdentity profile_identity(const shell::AppIdentity& built_in, const Profile& profile,
                                    const profiles::BaseFolders& program) {
  shell::AppIdentity identity = built_in;
  identity.data_folder = program.data;
  identity.cache_folder = program.cache;
  identity.state_folder = program.state;
  // The default profile stops here, with the program's own folders and the built-in identifier and
  // name.
  if (!profile.id) return identity;
  identity.identifier = profiles::profile_identifier(built_in.identifier, *profile.id);
  identity.product_name = built_in.product_name + " (" + profile.name + ")";
  identity.data_folder = profiles::profile_folder(program.data, *profile.id);
  identity.cache_folder = profiles::profile_folder(program.cache, *profile.id);
  identity.state_folder = profiles::profile_folder(program.state, *profile.id);
  return identity;
}

std::string profile_window_title(std::string_view product_name, const Profile& profile) {
  if (profile.is_default()) return std::string(product_name);
  return std::string(product_name) + " — " + profile.name;
}

std::vector<std::string> profile_arguments(const Profile& profile) {
  if (profile.is_default()) return {};
  // Two separate arguments, so a name with spaces stays whole, and read_profile_arguments() takes
  // the second as the name whatever it begins with.
  return {std::string(profiles::kProfileOption), profile.name};
}

shell::DesktopEntry profile_desktop_entry(const shell::AppIdentity& identity, const Profile& profile,
                                          std::string program) {
  // The window class is the profile's identifier: it lets a dock tie a window to this entry and
  // not to the program's own.
  return {.name = identity.product_name,
          .icon = identity.icon,
          .program = std::move(program),
          .arguments = profile_arguments(profile),
          .startup_wm_class = identity.identifier};
}

}  // namespace tessivo
