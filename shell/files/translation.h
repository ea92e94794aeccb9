// The program's own texts in the user's language. The catalogues are
// gettext's (po/*.po, compiled to .mo at build time and installed under
// share/locale); they are read here rather than through the C library's
// locale, because the language rule is the program's own: French, the
// program's first language, unless the user's language has a catalogue.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessivo::shell {

// The user's languages, best first: LANGUAGE's list, then the locale
// (LC_ALL, else LC_MESSAGES, else LANG). LANGUAGE counts only when the
// locale is not C or POSIX, as for every gettext program. Each entry as
// given and without its territory ("fr_CA" then "fr"); encodings and
// modifiers are dropped.
std::vector<std::string> user_languages(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang);
// The same, from this process's environment.
std::vector<std::string> environment_languages();

// The first of `wanted` that is among `available`, else `fallback`.
std::string choose_language(const std::vector<std::string>& wanted, std::span<const std::string_view> available,
                            std::string_view fallback);

class Catalogue;

// The catalogue of the first of `wanted` that has one in any of `folders`
// (<folder>/<language>/LC_MESSAGES/<domain>.mo, the first folder first),
// else `fallback`'s; an empty one when neither can be read. Only a regular
// file of at most 1 MiB counts (a link to one is followed).
Catalogue load_catalogue(const std::vector<std::string>& wanted, std::span<const std::string> folders,
                         std::string_view domain, std::string_view fallback);

class Catalogue {
 public:
  Catalogue() = default;
  // A compiled gettext catalogue (.mo), little- or big-endian. A damaged
  // one is an empty catalogue, and so is one whose parts overlap: its texts
  // never add up to more than its own size.
  static Catalogue from_mo(std::string_view bytes);

  // The translation of `text`, or `text` itself.
  std::string_view find(std::string_view text) const;
  std::size_t size() const { return entries_.size(); }
  // The originals' and translations' bytes, all told.
  std::size_t text_bytes() const { return text_bytes_; }
  // The language load_catalogue() chose for it ("fr", "en"); empty otherwise.
  const std::string& language() const { return language_; }

 private:
  friend Catalogue load_catalogue(const std::vector<std::string>&, std::span<const std::string>, std::string_view,
                                  std::string_view);
  std::string language_;
  std::unordered_map<std::string, std::string> entries_;
  std::size_t text_bytes_ = 0;
};

// The catalogue tr() reads; set once at start, before any text is made.
void use_catalogue(Catalogue catalogue);

// The language of the program's texts: the catalogue's, French by default.
std::string ui_language();

// A text of the program's, translated. `{0}`, `{1}`… in it are replaced by
// `arguments`, in the translation's order.
std::string tr(std::string_view text, std::initializer_list<std::string_view> arguments = {});

}  // namespace tessivo::shell
