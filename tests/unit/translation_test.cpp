// The program's texts in the user's language.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <set>

#include "shell/policy/menu.h"
#include "shell/files/translation.h"

namespace tessivo::shell {
namespace {

namespace fs = std::filesystem;

// Exercises the choice of the user's languages, the decoding of compiled catalogues and the search
// for them on disk. Real catalogues are read from the build folder; read() yields an empty string
// for a file it cannot open, so a catalogue that was not built shows up as one without entries.
// Faulty ones are made in memory: make_mo() lays out a valid file and set32() then changes single
// words of it. The catalogue behind tr() is state shared between tests, so the test that sets it
// with use_catalogue() also empties it.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A compiled catalogue as msgfmt lays it out: the header, the originals'
// table, the translations' table, then each text with its 0x00.
std::string make_mo(const std::vector<std::pair<std::string, std::string>>& entries, bool big_endian = false) {
  std::string mo;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) mo.push_back(static_cast<char>(v >> (big_endian ? 24 - 8 * i : 8 * i)));
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  // For two entries the offsets come to 28, 44 and 60: a table takes 8 bytes an entry, and the
  // texts start where the second table ends. The hash table is given size 0, so the last word
  // points at no bytes of its own.
  for (std::uint32_t v : {0x950412deu, 0u, n, 28u, 28 + 8 * n, 0u, 28 + 16 * n}) put32(v);
  std::string texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> originals, translations;
  const std::uint32_t start = 28 + 16 * n;
  for (const auto& [original, translation] : entries) {
    // The offset is taken before the text is appended, and the length leaves out the closing 0x00.
    // "File" and "Edit" thus land at 60 and 65, and the first translation at 70.
    originals.emplace_back(static_cast<std::uint32_t>(original.size()),
                           start + static_cast<std::uint32_t>(texts.size()));
    texts += original + '\0';
  }
  for (const auto& [original, translation] : entries) {
    translations.emplace_back(static_cast<std::uint32_t>(translation.size()),
                              start + static_cast<std::uint32_t>(texts.size()));
    texts += translation + '\0';
  }
  for (const auto& table : {originals, translations})
    for (const auto& [length, offset] : table) {
      put32(length);
      put32(offset);
    }
  return mo + texts;
}

// Rewrites the little-endian word at `at`.
void set32(std::string& mo, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) mo[at + i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t get32(const std::string& mo, std::size_t at) {
  std::uint32_t v = 0;
  // Without the cast to unsigned char, a byte such as 0x89 would be sign-extended where char is
  // signed and would set the higher bytes of the word too.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(mo[at + i])} << (8 * i);
  return v;
}

TEST(Translation, TheUsersLanguagesBestFirst) {
  using L = std::vector<std::string>;
  // A nullptr is an unset variable, and an empty LC_ALL counts as unset too. The codeset and the
  // modifier are dropped, and a name with a country is followed by the bare language:
  // de_DE.UTF-8@euro gives de_DE, then de. The entries of LANGUAGE go ahead of the locale's own.
  const struct {
    const char *language, *lc_all, *lc_messages, *lang;
    L expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", L{"fr_FR", "fr"}},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8@euro", L{"de_DE", "de"}},
      {nullptr, "en_GB.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", L{"en_GB", "en"}},
      {nullptr, "", "fr_CA.UTF-8", "de_DE.UTF-8", L{"fr_CA", "fr"}},
      {"en:fr", nullptr, nullptr, "de_DE.UTF-8", L{"en", "fr", "de_DE", "de"}},
      {"pt_BR:en_US", nullptr, nullptr, "de_DE.UTF-8", L{"pt_BR", "pt", "en_US", "en", "de_DE", "de"}},
      // As in gettext, LANGUAGE counts only outside the C locale.
      {"en", nullptr, nullptr, "C", L{}},
      {"en", "C.UTF-8", nullptr, "fr_FR.UTF-8", L{}},
      {"en", nullptr, nullptr, nullptr, L{}},
      {nullptr, nullptr, nullptr, "POSIX", L{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(user_languages(c.language, c.lc_all, c.lc_messages, c.lang), c.expected)
        << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-");
  const std::string_view available[] = {"fr", "en"};
  // The order of the wanted languages decides, not that of the available ones: en wins below
  // although fr is listed first. The last argument is the answer when nothing matches or nothing
  // is wanted.
  EXPECT_EQ(choose_language({"de_DE", "de"}, available, "fr"), "fr");
  EXPECT_EQ(choose_language({"en_GB", "en"}, available, "fr"), "en");
  EXPECT_EQ(choose_language({}, available, "fr"), "fr");
}

const fs::path kLocale = fs::path(TESSIVO_BUILD_DIR) / "locale";

TEST(Translation, EveryTextOfTheProgramIsInEveryCatalogue) {
  // Every tr("…") of the sources.
  std::set<std::string> texts;
  // The closing quote is written \" because a plain one after the parenthesis would end the raw
  // string there. The group accepts a backslash with the character after it, so an escaped quote
  // does not cut a text short.
  const std::regex call(R"(\btr\("((?:[^"\\]|\\.)*)\")");
  for (const char* folder : {"shell", "src", "notifications"})
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSIVO_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      // The regex iterators point into this string, so it needs a name that outlives the loop;
      // iterating over the result of read() directly would leave them dangling.
      const std::string source = read(entry.path());
      for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        texts.insert((*it)[1]);
    }
  // Guards against a pass on nothing: if the pattern or the folders stopped finding calls, the
  // loops below would have no text to check.
  ASSERT_GT(texts.size(), 20u);
  for (const char* language : {"fr", "en"}) {
    const auto catalogue = Catalogue::from_mo(read(kLocale / language / "LC_MESSAGES" / "tessivo.mo"));
    ASSERT_GT(catalogue.size(), 0u) << language;
    // Pointers are compared, not contents, since an English translation may be spelled just like
    // its original. A result that still points at the bytes of the text passed in counts as a
    // miss.
    for (const auto& text : texts)
      EXPECT_NE(catalogue.find(text).data(), std::string_view(text).data()) << language << " has no \"" << text << "\"";
  }
}

TEST(Translation, TheFrenchMenuReadsAsTheDesktopsProgramsDo) {
  // Has to come before the menu bar is built and tr() is called, as both are expected to give
  // French below.
  use_catalogue(Catalogue::from_mo(read(kLocale / "fr" / "LC_MESSAGES" / "tessivo.mo")));
  std::vector<std::string> titles;
  for (const auto& menu : standard_menu_bar("Tessivo")) titles.push_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Tessivo", "Fichier", "Édition", "Affichage", "Fenêtre", "Aide"}));
  EXPECT_EQ(tr("Quit {0}", {"Tessivo"}), "Quitter Tessivo");
  EXPECT_EQ(tr("{0} of {1}", {"2", "5"}), "2 sur 5");
  EXPECT_EQ(tr("not in any catalogue"), "not in any catalogue");
  // Puts an empty catalogue back so that later tests in the same process do not get French. The
  // checks above are EXPECTs, which do not leave the test when they fail, so this line is still
  // reached.
  use_catalogue(Catalogue());
  EXPECT_EQ(tr("{0} of {1}", {"2", "5"}), "2 of 5");
}

TEST(Translation, ADamagedCatalogueIsEmpty) {
  const std::string good = read(kLocale / "fr" / "LC_MESSAGES" / "tessivo.mo");
  ASSERT_GT(Catalogue::from_mo(good).size(), 0u);
  std::string truncated = good.substr(0, good.size() / 2);
  std::string bad_magic = good;
  bad_magic[0] ^= 0x55;
  // The last sample is one byte shorter than the 28-byte header, so reading the header words
  // without a length check would run past its end.
  for (const auto& damaged : {truncated, bad_magic, std::string(), std::string(27, '\0')})
    EXPECT_EQ(Catalogue::from_mo(damaged).size(), 0u) << damaged.size() << " bytes";
}

// Each text must be bytes of its own: entries that share theirs would let a
// small file decode into any amount of memory.
TEST(Translation, ACatalogueWhosePartsOverlapIsEmpty) {
  // The literal is split after \x89 because a hex escape takes in as many hex digits as follow,
  // and the d of "dition" is one. The first letter is two bytes, so this translation has length 8.
  const std::vector<std::pair<std::string, std::string>> two = {{"File", "Fichier"}, {"Edit", "\xC3\x89" "dition"}};
  const std::string good = make_mo(two);
  // Entry i's length and offset, in the originals' (o) and translations' (t) tables.
  const std::size_t o0 = 28, o1 = 36, t0 = 44, t1 = 52;
  // Starts from a fresh copy of the valid file, so a case differs from it in the listed words
  // alone.
  auto patched = [&](std::initializer_list<std::pair<std::size_t, std::uint32_t>> words) {
    std::string mo = good;
    for (const auto& [at, value] : words) set32(mo, at, value);
    return mo;
  };
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  // A thousand entries that all name one kilobyte: a megabyte out of 21 KiB.
  std::vector<std::pair<std::string, std::string>> many(1000, {"o", "t"});
  many[0] = {"o", std::string(1024, 'x')};
  std::string bomb = make_mo(many);
  for (std::size_t i = 0; i < many.size(); ++i) {
    // The translations' table starts after the 28-byte header and 1000 originals' entries of 8
    // bytes, at 8028. Every entry gets the length and offset of the first one, so decoding them
    // separately would yield 1000 * 1024 = 1,024,000 bytes.
    set32(bomb, 28 + 8000 + 8 * i, 1024);
    set32(bomb, 28 + 8000 + 8 * i + 4, get32(bomb, 28 + 8000 + 4));
  }
  // In the valid file of 87 bytes the originals lie at 60 and 65 and the translations at 70 and
  // 78. The word at 8 is the number of entries and the word at 16 the offset of the translations'
  // table: set to 87 - 8 = 79, its 16 bytes would end at 95.
  const struct {
    const char* what;
    std::string mo;
    std::size_t entries;
  } cases[] = {
      {"as msgfmt writes it", good, 2},
      {"big-endian", make_mo(two, true), 2},
      {"two translations in the same bytes", patched({{t1, get32(good, t0)}, {t1 + 4, get32(good, t0 + 4)}}), 0},
      {"a translation that begins inside another", patched({{t1 + 4, get32(good, t0 + 4) + 1}}), 0},
      {"an original inside a translation", patched({{o1, 2}, {o1 + 4, get32(good, t0 + 4)}}), 0},
      {"a text over the translations' table", patched({{o0 + 4, t0}}), 0},
      {"a text over the header", patched({{o0 + 4, 0}}), 0},
      {"the two tables in the same place", patched({{16, 28}}), 0},
      {"more entries than the file could hold", patched({{8, 0xFFFFFFFFu}}), 0},
      {"a table that ends past the file", patched({{16, size - 8}}), 0},
      {"a thousand entries naming the same kilobyte", bomb, 0},
  };
  for (const auto& c : cases) {
    const auto catalogue = Catalogue::from_mo(c.mo);
    EXPECT_EQ(catalogue.size(), c.entries) << c.what;
    // Bounds the memory by the input: decoded texts may not add up to more than the file's own
    // size.
    EXPECT_LE(catalogue.text_bytes(), c.mo.size()) << c.what;
  }
  EXPECT_EQ(Catalogue::from_mo(good).find("Edit"), "\xC3\x89" "dition");
}

// The program's language: the first of the user's with a catalogue in the
// folders it looks in (beside the program, then where it is installed),
// else French; a file that is not one is passed over.
TEST(Translation, TheFirstLanguageWithACatalogueElseFrench) {
  // mkdtemp() writes the generated name over the X's, so the pattern must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/tessivo-locale-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const std::string folders[] = {(root / "beside").string(), (root / "installed").string()};
  auto place = [&](const std::string& folder, const std::string& language) {
    const fs::path path = fs::path(folder) / language / "LC_MESSAGES" / "tessivo.mo";
    fs::create_directories(path.parent_path());
    return path;
  };
  // The text names both language and folder, such as "en beside", so the looked-up value tells
  // which of the files was loaded.
  auto write = [&](const std::string& folder, const std::string& language) {
    const std::string name = fs::path(folder).filename().string();
    std::ofstream(place(folder, language), std::ios::binary) << make_mo({{"Language", language + " " + name}});
  };
  write(folders[0], "en");
  write(folders[1], "en");
  write(folders[1], "de");
  write(folders[1], "fr");
  fs::create_symlink(place(folders[1], "de"), place(folders[0], "nl"));  // a packager's link
  std::ofstream(place(folders[0], "es"), std::ios::binary) << make_mo({{"Language", std::string(1 << 20, 'x')}});
  // Opening a FIFO for reading normally blocks until a writer comes, and here none does: a loader
  // that simply opened it would hang the test.
  ASSERT_EQ(mkfifo(place(folders[0], "it").c_str(), 0600), 0);

  using L = std::vector<std::string>;
  const struct {
    L wanted;
    std::string_view expected;
  } cases[] = {
      {L{"en_GB", "en"}, "en beside"},  // beside the program first
      {L{"de_DE", "de"}, "de installed"},
      {L{"pt_BR", "pt", "de"}, "de installed"},
      {L{"nl"}, "de installed"},
      {L{"ja"}, "fr installed"},
      {L{}, "fr installed"},
      {L{"es", "en"}, "en beside"},  // too large to be ours
      {L{"it"}, "fr installed"},     // a FIFO: never waited on
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_catalogue(c.wanted, folders, "tessivo", "fr").find("Language"), c.expected) << c.expected;
  // With the fallback language gone too, the loader has nothing left for ja and must return an
  // empty catalogue.
  fs::remove(place(folders[1], "fr"));
  EXPECT_EQ(load_catalogue({"ja"}, folders, "tessivo", "fr").size(), 0u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessivo::shell
