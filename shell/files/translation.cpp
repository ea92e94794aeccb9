/*
 * Works out which languages the user wants, loads the gettext file for the best one found, and
 * looks the program's texts up in it. load_catalogue() probes the folders, lets choose_language()
 * pick, and hands the file's bytes to Catalogue::from_mo(), which checks the whole layout before
 * it copies any text. use_catalogue() puts the result behind one process-wide pointer that tr()
 * and ui_language() read. Until then that pointer holds an empty catalogue, so tr() works on the
 * text it was given.
 */
#include "shell/files/translation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "shell/files/local_file.h"

namespace tessivo::shell {
namespace {

// Ours are some 3 KiB; a catalogue is read whole, so a larger file is not
// read at all.
constexpr std::size_t kMaxCatalogue = 1 << 20;

// The language part of a locale name: "fr_FR.UTF-8@euro" -> "fr_FR".
std::string language_of(std::string_view locale) {
  // With neither mark present, end is npos and substr keeps the whole name.
  const auto end = locale.find_first_of(".@");
  return std::string(locale.substr(0, end));
}

bool is_c_locale(std::string_view locale) {
  // An empty name counts as C, so with no locale variable set user_languages() returns nothing,
  // whatever LANGUAGE says.
  return locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX";
}

// Repeats are kept ("fr_CA:fr" gives fr_CA, fr, fr): the first match wins, so they change no
// choice.
void add_with_fallback(std::vector<std::string>& out, const std::string& language) {
  if (language.empty() || is_c_locale(language)) return;
  out.push_back(language);
  if (const auto underscore = language.find('_'); underscore != std::string::npos)
    out.push_back(language.substr(0, underscore));
}

// Handed out by reference so that use_catalogue() can replace the pointer itself.
std::shared_ptr<const Catalogue>& current() {
  static std::shared_ptr<const Catalogue> catalogue = std::make_shared<Catalogue>();
  return catalogue;
}

}  // namespace

std::vector<std::string> user_languages(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang) {
  std::string_view locale;
  // A variable set to an empty string counts as unset, and the next one is tried.
  for (const char* value : {lc_all, lc_messages, lang})
    if (value && *value) {
      locale = value;
      break;
    }
  std::vector<std::string> out;
  if (is_c_locale(locale)) return out;
  if (language && *language) {
    std::string_view list = language;
    while (!list.empty()) {
      const auto colon = list.find(':');
      add_with_fallback(out, language_of(list.substr(0, colon)));
      // The npos case needs its own branch: npos + 1 wraps to 0, and the last entry would be read
      // forever.
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  // The locale comes after LANGUAGE's list: "de:en_GB" with fr_FR.UTF-8 gives de, en_GB, en,
  // fr_FR, fr.
  add_with_fallback(out, language_of(locale));
  return out;
}

std::vector<std::string> environment_languages() {
  return user_languages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                        std::getenv("LANG"));
}

std::string choose_language(const std::vector<std::string>& wanted, std::span<const std::string_view> available,
                            std::string_view fallback) {
  // The user's order decides, so `wanted` is the outer loop; the order of `available` has no
  // effect.
  for (const auto& language : wanted)
    for (auto candidate : available)
      if (language == candidate) return language;
  return std::string(fallback);
}

Catalogue Catalogue::from_mo(std::string_view bytes) {
  constexpr std::size_t kHeader = 28;
  if (bytes.size() < kHeader) return {};
  // Checks no bounds: callers make sure that four bytes exist at `at`. The copy allows for offsets
  // that are not aligned.
  auto read32 = [&](std::size_t at, bool swap) -> std::uint32_t {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
  };
  const std::uint32_t magic = read32(0, false);
  bool swap = false;
  if (magic == 0xde120495u)
    swap = true;
  else if (magic != 0x950412deu)
    return {};
  // The count is limited before it is multiplied or used to reserve memory: a 1 MiB file can
  // declare at most 65536 entries.
  const std::size_t count = read32(8, swap), originals = read32(12, swap), translations = read32(16, swap);
  // Each entry takes 8 bytes in each of the two tables.
  if (count > bytes.size() / 16) return {};
  auto table_fits = [&](std::size_t at) { return at <= bytes.size() && bytes.size() - at >= count * 8; };
  if (!table_fits(originals) || !table_fits(translations)) return {};

  // Every part of the file (the header, the two tables, each text) must be
  // bytes of its own: a catalogue whose entries all name the same range
  // would otherwise make a 1 MiB file decode into gigabytes. Parts that do
  // not overlap hold at most the file's size between them.
  struct Range {
    std::size_t start, end;
  };
  std::vector<Range> parts = {{0, kHeader}, {originals, originals + count * 8},
                              {translations, translations + count * 8}};
  parts.reserve(3 + count * 2);
  std::vector<std::pair<std::string_view, std::string_view>> texts;
  texts.reserve(count);
  auto text_at = [&](std::size_t table, std::size_t i) -> std::optional<std::string_view> {
    const std::size_t entry = table + i * 8;
    const std::size_t length = read32(entry, swap), offset = read32(entry + 4, swap);
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (offset > bytes.size() || bytes.size() - offset < length) return std::nullopt;
    parts.push_back({offset, offset + length});
    return bytes.substr(offset, length);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto original = text_at(originals, i), translation = text_at(translations, i);
    if (!original || !translation) return {};
    texts.emplace_back(*original, *translation);
  }
  // An empty text takes no bytes, but its offset may fall inside another part and would look like
  // an overlap.
  std::erase_if(parts, [](const Range& r) { return r.start == r.end; });
  std::sort(parts.begin(), parts.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  // Once sorted by start, comparing neighbours is enough. Parts that merely touch are accepted.
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i].start < parts[i - 1].end) return {};

  Catalogue catalogue;
  for (const auto& [original, translation] : texts) {
    // The header (empty original), plural forms and contexts are not used.
    if (original.empty() || translation.empty()) continue;
    // For a repeated original the first translation stays, and only texts really stored are
    // counted.
    if (catalogue.entries_.emplace(std::string(original), std::string(translation)).second)
      catalogue.text_bytes_ += original.size() + translation.size();
  }
  return catalogue;
}

Catalogue load_catalogue(const std::vector<std::string>& wanted, std::span<const std::string> folders,
                         std::string_view domain, std::string_view fallback) {
  auto path_of = [&](const std::string& folder, std::string_view language) {
    return folder + "/" + std::string(language) + "/LC_MESSAGES/" + std::string(domain) + ".mo";
  };
  std::vector<std::string> found;
  for (const auto& language : wanted)
    for (const auto& folder : folders) {
      struct stat info {};
      if (::stat(path_of(folder, language).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          static_cast<std::size_t>(info.st_size) <= kMaxCatalogue) {
        found.push_back(language);
        // Leaves the folder loop only: one folder is enough to make the language available.
        break;
      }
    }
  // These views point into `found`, which must not change from here on.
  const std::vector<std::string_view> available(found.begin(), found.end());
  const std::string chosen = choose_language(wanted, available, fallback);
  Catalogue catalogue;
  // The fallback was not probed above, so this may find no file. The first file that can be read
  // ends the search, even if it decodes to an empty catalogue.
  for (const auto& folder : folders)
    if (auto bytes = read_local_file(path_of(folder, chosen), kMaxCatalogue, LinkAtPath::Followed)) {
      catalogue = Catalogue::from_mo(*bytes);
      break;
    }
  // Set after the assignment above, which replaces the whole object, language included.
  catalogue.language_ = chosen;
  return catalogue;
}

// The result points into the catalogue or into the caller's `text`, so it lasts no longer than
// whichever it came from.
std::string_view Catalogue::find(std::string_view text) const {
  auto it = entries_.find(std::string(text));
  return it == entries_.end() ? text : std::string_view(it->second);
}

void use_catalogue(Catalogue catalogue) { current() = std::make_shared<const Catalogue>(std::move(catalogue)); }

std::string ui_language() {
  const auto catalogue = current();
  return catalogue->language().empty() ? std::string("fr") : catalogue->language();
}

std::string tr(std::string_view text, std::initializer_list<std::string_view> arguments) {
  // This copy of the pointer keeps the catalogue alive while the text is looked up.
  const auto catalogue = current();
  std::string out(catalogue->find(text));
  std::size_t n = 0;
  for (auto argument : arguments) {
    const std::string mark = "{" + std::to_string(n++) + "}";
    // The search resumes after the inserted argument, so an argument containing its own mark
    // cannot loop forever. "{1}: {0}" with "a" and "b" becomes "b: a".
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + argument.size()))
      out.replace(at, mark.size(), argument);
  }
  return out;
}

}  // namespace tessivo::shell
