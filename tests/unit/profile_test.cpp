// Profiles: what a name may be, the id it gets, how a profile shows on the
// desktop, its menu, and what the launcher and start-up read and write of
// the profiles on disk (names planted or broken by hand, links, two
// launches at once, removal).
#include "src/profile.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "src/launch_request.h"
#include "src/profile_store.h"
#include "src/profile_switcher.h"
#include "src/sha256.h"
#include "tests/unit/recording_app.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, KnownDigestsAcrossTheBlockBoundaries) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) EXPECT_EQ(sha256_hex(message), digest) << message.size();
}

TEST(ProfileName, LettersAndDigitsOfAnyScriptSpacesAndThreeMarks) {
  const struct {
    std::string raw;
    std::optional<NameFault> fault;
    char32_t character = 0;
  } cases[] = {
      {"Travail", {}},
      {"Travail à Lyon", {}},
      {"x_y.z-1", {}},
      {"東京", {}},
      {"हिंदी", {}},  // combining marks after letters
      {"Ωmega 2", {}},
      {"a ", {}},  // a space last is no fault
      {std::string(40, 'a'), {}},
      {std::string(20, 'a') + std::string(20, '\xe9') /* not UTF-8 */, NameFault::NotText},
      {"", NameFault::Empty},
      {std::string(41, 'a'), NameFault::TooLong},
      {std::string(10000, 'a'), NameFault::TooLong},
      {std::string(10000, '\x1b'), NameFault::TooLong},
      {"../x", NameFault::BadStart, '.'},
      {".hidden", NameFault::BadStart, '.'},
      {"-rf", NameFault::BadStart, '-'},
      {" x", NameFault::BadStart, ' '},
      {"\xcc\x81x", NameFault::BadStart, 0x301},  // a mark with nothing to sit on
      {"a/b", NameFault::BadCharacter, '/'},
      {"a\\b", NameFault::BadCharacter, '\\'},
      {"a\nExec=evil", NameFault::BadCharacter, '\n'},
      {"\x1b[31mred", NameFault::BadCharacter, 0x1b},
      {"a\tb", NameFault::BadCharacter, '\t'},
      {"a%b", NameFault::BadCharacter, '%'},
      {"a\xc2\xa0" "b", NameFault::BadCharacter, 0xa0},          // no-break space
      {"a\xe2\x80\x8d" "b", NameFault::BadCharacter, 0x200d},    // zero-width joiner
      {"a\xe2\x80\xae" "b", NameFault::BadCharacter, 0x202e},    // right-to-left override
      {"\xf0\x9f\x98\x80", NameFault::BadCharacter, 0x1f600},    // an emoji
      {"\xe2\x85\xab", NameFault::BadCharacter, 0x216b},         // a Roman numeral: a number, not a digit
      {"\xff", NameFault::NotText},
      {"a\xc0\xaf", NameFault::NotText},                         // an overlong '/'
      {std::string("a\0b", 3), NameFault::BadCharacter, 0},
      // Letters that show as nothing: a profile nobody could see.
      {"\xe3\x85\xa4", NameFault::Invisible, 0x3164},               // Hangul filler
      {"\xe1\x85\x9f", NameFault::Invisible, 0x115f},               // Hangul choseong filler
      {"a\xe1\x85\xa0", NameFault::Invisible, 0x1160},              // Hangul jungseong filler
      {"Work\xef\xbe\xa0", NameFault::Invisible, 0xffa0},           // halfwidth Hangul filler
      {"a\xe2\x80\x8b" "b", NameFault::BadCharacter, 0x200b},       // zero-width space
      {"a\xe2\x81\xa6" "b", NameFault::BadCharacter, 0x2066},       // left-to-right isolate
  };
  for (const auto& c : cases) {
    const auto check = check_profile_name(c.raw);
    EXPECT_EQ(check.fault, c.fault) << c.raw.substr(0, 50);
    if (c.fault == NameFault::BadCharacter || c.fault == NameFault::BadStart || c.fault == NameFault::Invisible) {
      EXPECT_EQ(check.character, c.character) << c.raw;
    }
    if (!c.fault) {
      EXPECT_FALSE(check.key.empty()) << c.raw;
    }
  }
  // Forty characters, not forty bytes; and counted as composed.
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(check_profile_name(accented));
  EXPECT_EQ(check_profile_name(accented + "e").fault, NameFault::TooLong);
  std::string decomposed;
  for (int i = 0; i < 40; ++i) decomposed += "e\xcc\x81";  // 80 code points, 40 once composed
  const auto composed = check_profile_name(decomposed);
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed.name.size(), 80u);  // é is two bytes
  // Hangul written as jamo (three a syllable, 360 bytes) composes to forty
  // syllables: accepted.
  std::string jamo;
  for (int i = 0; i < 40; ++i) jamo += "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab";  // 한 as ᄒ ᅡ ᆫ
  ASSERT_EQ(jamo.size(), 360u);
  const auto hangul = check_profile_name(jamo);
  ASSERT_TRUE(hangul);
  EXPECT_EQ(icu::UnicodeString::fromUTF8(hangul.name).countChar32(), 40);
}

TEST(ProfileName, ANewNameThatLooksLikeAnExistingProfilesIsNotAnother) {
  const std::vector<std::string> existing = {"Work", "Équipe", "Paypal", "l1"};
  const struct {
    const char* raw;
    std::optional<std::string> like;
  } cases[] = {
      {"W\xd0\xberk", "Work"},          // a Cyrillic о
      {"\xd0\x92ork", std::nullopt},     // a Cyrillic В is not a W
      {"WORK", std::nullopt},             // the same name: that profile, not another
      {"E\xcc\x81quipe", std::nullopt},   // the same name, decomposed
      {"P\xd0\xb0yp\xd0\xb0l", "Paypal"},  // two Cyrillic а
      {"ll", "l1"},                       // a digit one and a letter l
      {"Travail", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like(check_profile_name(c.raw), existing), c.like) << c.raw;
  EXPECT_EQ(lookalike_refusal_line("W\xd0\xberk", "Work"),
            "tessivo : nom de profil refusé \"W\xd0\xberk\" : il ressemble trop au profil \"Work\" ; choisissez un "
            "autre nom");
}

TEST(ProfileName, NamesThatAreTheSameNameShareOneIdAndNoOthersDo) {
  const std::vector<std::vector<std::string>> same = {
      {"Équipe", "ÉQUIPE", "équipe", "E\xcc\x81quipe"},
      {"Straße", "STRASSE", "strasse"},
      {"\xef\xac\x81ne", "fine", "FINE"},  // a ligature
      {"Travail", "travail", "TRAVAIL"},
  };
  std::set<std::string> ids;
  for (const auto& names : same) {
    const std::string id = profile_id(check_profile_name(names.front()).key);
    EXPECT_TRUE(profiles::is_profile_id(id)) << id;
    for (const auto& name : names) EXPECT_EQ(profile_id(check_profile_name(name).key), id) << name;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), same.size());
  EXPECT_EQ(profile_id(check_profile_name("Travail").key), "52d675e611436196");
  EXPECT_NE(profile_id(check_profile_name("Travail 2").key), profile_id(check_profile_name("Travail").key));
  // The name shown is the one written, composed.
  EXPECT_EQ(check_profile_name("E\xcc\x81quipe").name, "Équipe");
}

TEST(ProfileName, TheRefusalIsOneLineThatShowsTheNameEscaped) {
  const struct {
    std::string raw;
    const char* line;
  } cases[] = {
      {"a/b", "tessivo : nom de profil refusé \"a/b\" : le caractère U+002F n'est pas permis : lettres, chiffres, "
              "espaces, « - », « _ » et « . » seulement"},
      {"a\nExec=x", "tessivo : nom de profil refusé \"a\\x0aExec=x\" : le caractère U+000A n'est pas permis : "
                    "lettres, chiffres, espaces, « - », « _ » et « . » seulement"},
      {"\x1b]0;pwned\x07", "tessivo : nom de profil refusé \"\\x1b]0;pwned\\x07\" : le caractère U+001B n'est pas "
                           "permis : lettres, chiffres, espaces, « - », « _ » et « . » seulement"},
      {"-x", "tessivo : nom de profil refusé \"-x\" : un nom ne commence ni par « - », ni par « . », ni par une espace"},
      {"", "tessivo : nom de profil refusé \"\" : un nom a de 1 à 40 caractères"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_refusal_line(c.raw, check_profile_name(c.raw)), c.line);
  const auto long_line = name_refusal_line(std::string(10000, 'a'), check_profile_name(std::string(10000, 'a')));
  EXPECT_LT(long_line.size(), 400u);
  EXPECT_EQ(long_line.find('\n'), std::string::npos);
}

TEST(Profile, EachLooksLikeItselfOnTheDesktop) {
  const shell::AppIdentity built_in{.product_name = "Tessivo",
                                    .version = "1.0.0",
                                    .identifier = "com.norvane.tessivo",
                                    .icon = "com.norvane.tessivo"};
  const profiles::BaseFolders program{"/d/com.norvane.tessivo", "/c/com.norvane.tessivo", "/s/com.norvane.tessivo"};

  const auto plain = profile_identity(built_in, {}, program);
  EXPECT_EQ(plain.identifier, "com.norvane.tessivo");
  EXPECT_EQ(plain.product_name, "Tessivo");
  EXPECT_EQ(plain.data_folder, "/d/com.norvane.tessivo");  // today's folders, nothing moved
  EXPECT_EQ(plain.cache_folder, "/c/com.norvane.tessivo");
  EXPECT_EQ(plain.state_folder, "/s/com.norvane.tessivo");
  EXPECT_EQ(profile_window_title("Tessivo", {}), "Tessivo");
  EXPECT_TRUE(profile_arguments({}).empty());

  const Profile work{"52d675e611436196", "Travail à Lyon"};
  const auto mine = profile_identity(built_in, work, program);
  EXPECT_EQ(mine.identifier, "com.norvane.tessivo.p52d675e611436196");
  EXPECT_EQ(mine.product_name, "Tessivo (Travail à Lyon)");
  EXPECT_EQ(mine.icon, "com.norvane.tessivo");
  EXPECT_EQ(mine.data_folder, "/d/com.norvane.tessivo/profiles/52d675e611436196");
  EXPECT_EQ(mine.cache_folder, "/c/com.norvane.tessivo/profiles/52d675e611436196");
  EXPECT_EQ(mine.state_folder, "/s/com.norvane.tessivo/profiles/52d675e611436196");
  EXPECT_EQ(profile_window_title("Tessivo", work), "Tessivo — Travail à Lyon");
  EXPECT_EQ(profile_arguments(work), (std::vector<std::string>{"--profile", "Travail à Lyon"}));

  EXPECT_EQ(*shell::desktop_entry_text(profile_desktop_entry(mine, work, "/usr/bin/tessivo")),
            "[Desktop Entry]\nType=Application\nName=Tessivo (Travail à Lyon)\nIcon=com.norvane.tessivo\n"
            "Exec=\"/usr/bin/tessivo\" --profile \"Travail à Lyon\"\nTerminal=false\n"
            "StartupWMClass=com.norvane.tessivo.p52d675e611436196\n");
  // Whatever a name held, it stays on its own line: the entry's strings are escaped.
  auto forged = mine;
  forged.product_name = "Tessivo (a\nExec=/bin/evil)";
  const auto entry = *shell::desktop_entry_text(profile_desktop_entry(forged, work, "/usr/bin/tessivo"));
  EXPECT_NE(entry.find("Name=Tessivo (a\\nExec=/bin/evil)\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("\nExec=/bin/evil"), std::string::npos);
}

TEST(ProfileArguments, WhatALaunchSaysOfProfiles) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> name;
    bool missing = false;
    bool list = false;
    bool addresses = false;
  } cases[] = {
      {{}, {}},
      {{"--profile", "Travail"}, "Travail"},
      {{"--profile=Travail à Lyon"}, "Travail à Lyon"},
      {{"--profile", "--hidden"}, "--hidden"},  // the value, whatever it is; the name check refuses it
      {{"--profile", "A", "--profile", "B"}, "A"},
      {{"--profile"}, {}, true},
      {{"--list-profiles"}, {}, false, true},
      {{"https://service.example/"}, {}, false, false, true},
      {{"--hidden"}, {}},
      {{"--profile", "https://x.example/"}, "https://x.example/"},
      {{"--profile", "W", "tessivo://factures"}, "W", false, false, true},
  };
  for (const auto& c : cases) {
    const auto read = profiles::read_profile_arguments(c.arguments);
    EXPECT_EQ(read.name, c.name);
    EXPECT_EQ(read.missing_name, c.missing);
    EXPECT_EQ(read.list, c.list);
    EXPECT_EQ(read.addresses, c.addresses);
  }
  // The window's own reading leaves them alone.
  const auto launch = read_launch({"--profile", "https://service.example/a", "--profile=x", "https://service.example/b"},
                                  NavigationPolicy("service.example"), *url::Url::parse("https://service.example"));
  EXPECT_EQ(launch.open->href(), "https://service.example/b");
  EXPECT_TRUE(launch.ignored.empty());
}

TEST(ProfilesMenu, TheDefaultFirstTheCurrentCheckedAndOnlyAnotherRemovable) {
  const std::vector<profiles::StoredProfile> stored = {{"1111111111111111", "Perso"},
                                                       {"2222222222222222", "R&D"}};
  auto describe = [](const shell::Menu& menu) {
    std::string line = menu.title + ":";
    for (const auto& section : menu.sections) {
      line += " |";
      for (const auto& item : section)
        line += " " + item.label + "=" + item.id + (item.checked.value_or(false) ? "[x]" : "") +
                (item.enabled ? "" : "(off)");
    }
    return line;
  };
  EXPECT_EQ(describe(profiles_menu(stored, {})),
            "Profiles: | New Profile…=profile-new | Default Profile=profile-open:[x](off) "
            "Perso=profile-open:1111111111111111 R&&D=profile-open:2222222222222222");
  EXPECT_EQ(describe(profiles_menu(stored, {"2222222222222222", "R&D"})),
            "Profiles: | New Profile…=profile-new | Default Profile=profile-open: "
            "Perso=profile-open:1111111111111111 "
            "R&&D=profile-open:2222222222222222[x](off) | Delete This Profile…=profile-remove");
  EXPECT_EQ(new_profile_name_problem("Travail", stored), std::nullopt);
  EXPECT_EQ(new_profile_name_problem("", stored), std::string());
  EXPECT_NE(new_profile_name_problem("a/b", stored).value_or(""), "");
  // Neither the same name written otherwise (that one opens), nor a name
  // that only looks like another's.
  EXPECT_EQ(new_profile_name_problem("PERSO", stored), std::nullopt);
  EXPECT_NE(new_profile_name_problem("P\xd0\xb5rso", stored).value_or(""), "");  // a Cyrillic е
}

// A fixture of profiles on disk, some broken or planted by hand.
class ProfileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivo-profiles-XXXXXX";
    root_ = mkdtemp(pattern);
    data_ = (root_ / "data").string();
    state_ = (root_ / "state").string();
    fs::create_directories(root_ / "data" / "profiles");
    fs::create_directories(root_ / "state");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string id(const std::string& name) { return profile_id(check_profile_name(name).key); }
  void put(const std::string& id, const std::string& name) {
    fs::create_directories(root_ / "data" / "profiles" / id);
    std::ofstream(root_ / "data" / "profiles" / id / "name") << name;
  }
  fs::path root_;
  std::string data_;
  std::string state_;
};

TEST_F(ProfileStore, ListsOnlyProfilesWithAPlainNameInARealFolder) {
  put(id("Perso"), "Perso");
  put(id("Travail"), "Travail");
  put("3333333333333333", "a\nb");              // a control in the name
  put("4444444444444444", std::string(161, 'a'));  // longer than any name
  put("5555555555555555", "a/b");
  put("9999999999999999", "Work\xe2\x80\xae" "kroW");         // a direction turned
  put("aaaaaaaaaaaaaaaa", "\xe3\x85\xa4");                      // a Hangul filler, alone
  put("not-an-id", "Planted");
  fs::create_directories(root_ / "elsewhere");
  std::ofstream(root_ / "elsewhere" / "name") << "Elsewhere";
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "data" / "profiles" / "6666666666666666");
  fs::create_directories(root_ / "data" / "profiles" / "7777777777777777");
  fs::create_symlink(root_ / "elsewhere" / "name", root_ / "data" / "profiles" / "7777777777777777" / "name");
  fs::create_directories(root_ / "data" / "profiles" / "8888888888888888" / "name");  // a folder

  const std::vector<profiles::StoredProfile> expected = {{id("Perso"), "Perso"}, {id("Travail"), "Travail"}};
  EXPECT_EQ(profiles::list_profiles(data_), expected);
  EXPECT_EQ(profiles::find_profile(data_, "Travail"), id("Travail"));
  EXPECT_EQ(profiles::find_profile(data_, "travail"), std::nullopt);  // exact: the application checks the rest
  EXPECT_EQ(profiles::find_profile(data_, "Elsewhere"), std::nullopt);
  EXPECT_EQ(profiles::stored_name(data_, "../../elsewhere"), std::nullopt);
  EXPECT_TRUE(profiles::list_profiles((root_ / "missing").string()).empty());
}

TEST(ProfileStoreNames, WhatATerminalIsGivenOfAStoredName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Travail à Lyon", "Travail à Lyon"},
      {"東京", "東京"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"Work\xe2\x80\xae" "kroW", "Work\\xe2\\x80\\xaekroW"},
      {"\xe3\x85\xa4", "\\xe3\\x85\\xa4"},
      {"a\xc2\x9b" "b", "a\\xc2\\x9bb"},  // a C1 control
      {"a\xff" "b", "a\\xffb"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(profiles::printable_name(name), shown) << name;
}

TEST_F(ProfileStore, TheLastProfileIsOneThatExists) {
  put(id("Perso"), "Perso");
  EXPECT_EQ(profiles::read_last_profile(state_, data_), std::nullopt);
  profiles::write_last_profile(state_, id("Perso"));
  EXPECT_EQ(profiles::read_last_profile(state_, data_), id("Perso"));
  profiles::write_last_profile(state_, std::nullopt);
  EXPECT_EQ(profiles::read_last_profile(state_, data_), std::nullopt);
  EXPECT_FALSE(fs::exists(root_ / "state" / "last-profile"));
  for (const char* planted : {"../../etc", "3333333333333333", "", "PERSO"}) {
    std::ofstream(root_ / "state" / "last-profile") << planted;
    EXPECT_EQ(profiles::read_last_profile(state_, data_), std::nullopt) << planted;
  }
  profiles::write_last_profile(state_, "../x");  // never written
  EXPECT_EQ(profiles::read_last_profile(state_, data_), std::nullopt);
  // A switch between two named profiles, and a planted note followed by
  // a real one: the last written wins.
  put(id("Travail"), "Travail");
  for (const auto& [writes, last] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{id("Perso"), id("Travail")}, id("Travail")},
           {{id("Travail"), id("Perso")}, id("Perso")}}) {
    for (const auto& written : writes) profiles::write_last_profile(state_, written);
    EXPECT_EQ(profiles::read_last_profile(state_, data_), last);
  }
  std::ofstream(root_ / "state" / "last-profile") << "../../etc";
  profiles::write_last_profile(state_, id("Perso"));
  EXPECT_EQ(profiles::read_last_profile(state_, data_), id("Perso"));
  // Written over a link, not through it.
  fs::remove(root_ / "state" / "last-profile");
  std::ofstream(root_ / "target") << "kept";
  fs::create_symlink(root_ / "target", root_ / "state" / "last-profile");
  profiles::write_last_profile(state_, id("Perso"));
  EXPECT_EQ(profiles::read_last_profile(state_, data_), id("Perso"));
  std::ifstream target(root_ / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "kept");
}

TEST_F(ProfileStore, TwoLaunchesCreatingOneProfileAgreeOnItsName) {
  const std::string shared = id("Équipe");
  const char* names[] = {"Équipe", "ÉQUIPE", "équipe", "E\xcc\x81quipe", "Équipe", "ÉQUIPE"};
  std::vector<pid_t> children;
  int pipes[2];
  ASSERT_EQ(::pipe(pipes), 0);
  for (const char* name : names) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipes[0]);
      auto made = profiles::create_profile(data_, shared, name);
      const std::string line = (made ? made->name : "!" + made.error().message) + "\n";
      (void)!::write(pipes[1], line.data(), line.size());
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(pipes[1]);
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  std::string all(4096, '\0');
  all.resize(static_cast<std::size_t>(::read(pipes[0], all.data(), all.size())));
  ::close(pipes[0]);
  std::istringstream lines(all);
  std::set<std::string> answers;
  for (std::string line; std::getline(lines, line);) answers.insert(line);
  ASSERT_EQ(answers.size(), 1u) << all;
  EXPECT_EQ(profiles::stored_name(data_, shared), *answers.begin());
  EXPECT_EQ(fs::status(root_ / "data" / "profiles" / shared).permissions() & fs::perms::all, fs::perms::owner_all);
  // Nothing else left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "data" / "profiles" / shared), {}), 1);
}

// A profile's data folder is its own only when it holds its name: one
// found without (copied there, left by a removal that stopped) is never
// opened as the profile, and whatever it held is gone.
TEST_F(ProfileStore, AFolderWithoutItsNameIsNotTakenOver) {
  const fs::path bob = root_ / "data" / "profiles" / id("Bob");
  // Alice's data, copied under Bob's id, without a name.
  fs::create_directories(bob / "storage");
  std::ofstream(bob / "cookies.sqlite") << "alice's session";
  const auto made = profiles::create_profile(data_, id("Bob"), "Bob");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, (profiles::SettledProfile{"Bob", true}));
  EXPECT_FALSE(fs::exists(bob / "cookies.sqlite"));
  EXPECT_FALSE(fs::exists(bob / "storage"));
  EXPECT_EQ(profiles::stored_name(data_, id("Bob")), "Bob");
  EXPECT_EQ(fs::status(bob).permissions() & fs::perms::all, fs::perms::owner_all);
  // Started again: the same folder, with what it keeps.
  std::ofstream(bob / "cookies.sqlite") << "bob's session";
  EXPECT_EQ(*profiles::create_profile(data_, id("Bob"), "BOB"), (profiles::SettledProfile{"Bob", false}));
  EXPECT_TRUE(fs::exists(bob / "cookies.sqlite"));
  // A name file that is no name is no name.
  std::ofstream(bob / "name", std::ios::trunc) << "a\nb";
  EXPECT_EQ(*profiles::create_profile(data_, id("Bob"), "Bob"), (profiles::SettledProfile{"Bob", true}));
  EXPECT_FALSE(fs::exists(bob / "cookies.sqlite"));
  // Nothing but the profiles is left beside them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / "data" / "profiles")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{id("Bob")});
}

TEST_F(ProfileStore, ARemovalIsMarkedFirstAndItsNameGoesWithTheMark) {
  put(id("Perso"), "Perso");
  put(id("Travail"), "Travail");
  EXPECT_TRUE(profiles::removals_pending(data_).empty());
  ASSERT_TRUE(profiles::mark_removed(data_, id("Perso")));
  EXPECT_EQ(profiles::removals_pending(data_), std::vector<std::string>{id("Perso")});
  // No launch finds it by its name any more; the folder is still there.
  EXPECT_EQ(profiles::find_profile(data_, "Perso"), std::nullopt);
  EXPECT_TRUE(fs::exists(root_ / "data" / "profiles" / id("Perso")));
  const std::vector<profiles::StoredProfile> left = {{id("Travail"), "Travail"}};
  EXPECT_EQ(profiles::list_profiles(data_), left);
  // A profile of that name made again starts afresh.
  std::ofstream(root_ / "data" / "profiles" / id("Perso") / "kept") << "old";
  EXPECT_EQ(*profiles::create_profile(data_, id("Perso"), "Perso"), (profiles::SettledProfile{"Perso", true}));
  EXPECT_FALSE(fs::exists(root_ / "data" / "profiles" / id("Perso") / "kept"));
  profiles::unmark_removed(data_, id("Perso"));
  EXPECT_TRUE(profiles::removals_pending(data_).empty());
  EXPECT_FALSE(profiles::mark_removed(data_, "../../x"));
  // A planted mark that names no id is no mark.
  std::ofstream(root_ / "data" / "profiles" / ".removing-zz");
  EXPECT_TRUE(profiles::removals_pending(data_).empty());
}

TEST_F(ProfileStore, ALinkPlantedAtTheProfilesFolderIsRefused) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "data" / "profiles" / id("Perso"));
  EXPECT_FALSE(profiles::create_profile(data_, id("Perso"), "Perso"));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_FALSE(profiles::create_profile(data_, "../../x", "Perso"));
  EXPECT_FALSE(profiles::create_profile(data_, id("Perso"), "a\nb"));
}

TEST_F(ProfileStore, RemovalDeletesTheProfileButNothingItsLinksPointTo) {
  const std::string perso = id("Perso");
  put(perso, "Perso");
  const fs::path folder = root_ / "data" / "profiles" / perso;
  fs::create_directories(folder / "storage" / "deep" / "er");
  std::ofstream(folder / "storage" / "deep" / "er" / "cookies.sqlite") << "x";
  fs::create_directories(root_ / "precious");
  std::ofstream(root_ / "precious" / "file") << "kept";
  fs::create_directory_symlink(root_ / "precious", folder / "storage" / "link-to-folder");
  fs::create_symlink(root_ / "precious" / "file", folder / "link-to-file");
  chmod((folder / "storage" / "deep").c_str(), 0500);  // a folder the engine left read-only
  // What an earlier removal left half-way goes too.
  fs::create_directories(root_ / "data" / "profiles" / ".removed-old" / "x");

  ASSERT_TRUE(profiles::remove_profile_folder(data_, perso));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(root_ / "data" / "profiles"));
  std::ifstream kept(root_ / "precious" / "file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  // Twice, or a profile never made: no fault.
  EXPECT_TRUE(profiles::remove_profile_folder(data_, perso));
  EXPECT_TRUE(profiles::remove_profile_folder((root_ / "missing").string(), perso));

  // A link planted at the profile's folder itself: the link goes, not its target.
  fs::create_directory_symlink(root_ / "precious", folder);
  ASSERT_TRUE(profiles::remove_profile_folder(data_, perso));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(root_ / "precious" / "file"));
  EXPECT_FALSE(profiles::remove_profile_folder(data_, "../precious"));
}

// The profiles menu's items as the switcher carries them out: only a
// profile its menu showed starts, a new name only once it is one, and only
// a profile other than the default is removed, once the user confirmed.
TEST_F(ProfileStore, TheSwitcherDoesOnlyWhatItsMenuOffered) {
  put(id("Perso"), "Perso");
  const Profile perso{id("Perso"), "Perso"};
  const struct {
    std::string item;
    Profile current;
    std::optional<std::string> answer;  // to the question asked, if any; none: declined
    const char* done;
  } cases[] = {
      {"profile-open:", perso, {}, "start again"},
      {"profile-open:" + id("Perso"), {}, {}, "start again --profile Perso"},
      {"profile-open:" + id("Travail"), {}, {}, ""},  // not on disk when the menu was made
      {"profile-open:../../etc", {}, {}, ""},
      {"profile-open:" + id("Perso") + "0", {}, {}, ""},
      {"profile-opener:" + id("Perso"), {}, {}, ""},
      {"profile-new", {}, "Travail", "asked; start again --profile Travail"},
      {"profile-new", {}, "a/b", "asked"},
      {"profile-new", {}, std::nullopt, "asked"},
      {"profile-remove", {}, "", ""},  // the default stays
      {"profile-remove", perso, std::nullopt, "asked"},
      {"profile-remove", perso, "", "asked; removal marked; start at login off; quit 0"},
  };
  for (const auto& c : cases) {
    shell::Built b;
    shell::build(b, nullptr);
    auto app = b.app->handle();
    auto switcher = std::make_shared<ProfileSwitcher>(c.current, data_, state_);
    switcher->refresh(app);
    b.platform->last->answer_with = c.answer;
    b.log.clear();
    switcher->on_removal([&] { b.log.push_back("removal marked"); });
    switcher->chosen(app, c.item);
    std::vector<std::string> seen;
    if (!b.platform->last->questions.empty()) seen.push_back("asked");
    for (const auto& line : b.log)
      if (!line.starts_with("menu bar")) seen.push_back(line);
    std::string done;
    for (const auto& part : seen) done += (done.empty() ? "" : "; ") + part;
    EXPECT_EQ(done, c.done) << c.item << " in " << c.current.name;
  }
}

}  // namespace
}  // namespace tessivo
