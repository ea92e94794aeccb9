// The languages text fields are checked in: the dictionaries by their
// names, the user's languages by default, the choice kept and toggled, and
// the Edit menu's submenu, then the whole on the application.
#include "shell/policy/spelling_languages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "recording_platform.h"
#include "shell/core/app.h"
#include "shell/files/translation.h"

namespace tessivo::shell {
namespace {

TEST(SpellingLanguages, DictionaryTags) {
  for (const char* tag : {"fr", "en_US", "de-CH", "fil", "sr_Latn_RS", "de_DE_frami", "ca_ES-valencia"})
    EXPECT_TRUE(is_dictionary_tag(tag)) << tag;
  for (const char* tag : {"", "f", "fren", "fr_", "fr__CA", "fr_C", "en_US/../x", "en US", "en_US\n", "../fr",
                          "fr_abcdefghi", "1r", "en_US_a"})
    EXPECT_FALSE(is_dictionary_tag(tag)) << tag;
  EXPECT_FALSE(is_dictionary_tag(std::string(33, 'a')));
}

TEST(SpellingLanguages, NamedInTheProgramsLanguageEachOnceInOrder) {
  const std::vector<std::string> installed = {"fr_CA", "en_US", "fr", "fr", "../x", "de_CH"};
  EXPECT_EQ(name_dictionaries(installed, "fr"),
            (std::vector<Dictionary>{{"de_CH", "Allemand (Suisse)"},
                                     {"en_US", "Anglais (États-Unis)"},
                                     {"fr", "Français"},
                                     {"fr_CA", "Français (Canada)"}}));
  EXPECT_EQ(name_dictionaries({"en_US", "fr"}, "en"),
            (std::vector<Dictionary>{{"en_US", "English (United States)"}, {"fr", "French"}}));
  EXPECT_TRUE(name_dictionaries({}, "fr").empty());
}

TEST(SpellingLanguages, TheUsersLanguagesThatHaveADictionary) {
  const std::vector<std::string> debian = {"en_US", "fr", "fr_BE", "fr_CA", "fr_CH", "fr_FR"};
  const struct {
    std::vector<std::string> user;
    std::vector<std::string> installed;
    std::vector<std::string> chosen;
  } cases[] = {
      {{"fr_FR", "fr"}, debian, {"fr_FR"}},
      {{"fr_CA", "fr", "en_US", "en"}, debian, {"fr_CA", "en_US"}},
      {{"en_GB", "en"}, debian, {"en_US"}},      // the country's is missing: the language's first
      {{"de_DE", "de"}, debian, {}},             // no German dictionary
      {{"fr"}, {"fr_CA", "fr_FR"}, {"fr_CA"}},
      {{"fr_CH", "fr"}, {"fr"}, {"fr"}},
      {{"fr_FR", "fr_CA"}, debian, {"fr_FR", "fr_CA"}},  // two countries of one language: both
      {{}, debian, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(default_spelling_languages(c.user, c.installed), c.chosen);
}

TEST(SpellingLanguages, TheChoiceKeptIsReadBackAsFarAsItStillHolds) {
  const std::vector<std::string> installed = {"en_US", "fr"};
  EXPECT_EQ(read_spelling_choice(write_spelling_choice({"fr", "en_US"}), installed),
            (std::vector<std::string>{"fr", "en_US"}));
  EXPECT_EQ(read_spelling_choice("fr\nde_DE\nfr\n../../x\n\n", installed), (std::vector<std::string>{"fr"}));
  EXPECT_TRUE(read_spelling_choice("", installed).empty());  // none at all, as the user left it
  EXPECT_TRUE(read_spelling_choice(std::string(4096, '\xff'), installed).empty());
  EXPECT_EQ(toggle_spelling({"fr"}, "en_US"), (std::vector<std::string>{"fr", "en_US"}));
  EXPECT_EQ(toggle_spelling({"fr", "en_US"}, "fr"), (std::vector<std::string>{"en_US"}));
}

TEST(SpellingLanguages, TheSubmenuOfTheEditMenu) {
  const auto item = spelling_menu_item({{"en_US", "Anglais (États-Unis)"}, {"fr", "Français"}}, {"fr"});
  ASSERT_EQ(item.submenu.size(), 1u);
  ASSERT_EQ(item.submenu[0].size(), 2u);
  EXPECT_EQ(item.submenu[0][0].id, "spelling:en_US");
  EXPECT_EQ(item.submenu[0][0].checked, false);
  EXPECT_EQ(item.submenu[0][1].checked, true);
  const auto none = spelling_menu_item({}, {});
  ASSERT_EQ(none.submenu[0].size(), 1u);
  EXPECT_FALSE(none.submenu[0][0].enabled);

  auto bar = with_spelling_menu(standard_menu_bar("Tessivo"), item);
  const auto& edit = bar[2];
  ASSERT_EQ(edit.id, "edit");
  ASSERT_EQ(edit.sections.back().size(), 1u);
  EXPECT_EQ(edit.sections.back()[0].submenu, item.submenu);
  // Put in place of the one before, not beside it.
  const auto sections = edit.sections.size();
  bar = with_spelling_menu(std::move(bar), none);
  EXPECT_EQ(bar[2].sections.size(), sections);
  EXPECT_EQ(bar[2].sections.back()[0].submenu, none.submenu);
}

// On the application: listed after start, the choice applied and in the
// menu; a toggle applies it at once and keeps it for the next run, which
// starts with it.
TEST(SpellingLanguages, ChosenInTheMenuAppliedAtOnceAndKeptForTheNextRun) {
  char pattern[] = "/tmp/tessivo-spelling-XXXXXX";
  const std::string state = mkdtemp(pattern);
  // The user's languages, as the locale gives them, for this test alone.
  struct Environment {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const char* value) {
      const char* before = std::getenv(name);
      saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      setenv(name, value, 1);
    }
    ~Environment() {
      for (const auto& [name, value] : saved) value ? (void)setenv(name.c_str(), value->c_str(), 1) : (void)unsetenv(name.c_str());
    }
  } environment;
  environment.set("LANGUAGE", "fr_FR:fr");
  environment.set("LANG", "fr_FR.UTF-8");
  environment.set("LC_ALL", "");
  environment.set("LC_MESSAGES", "");
  auto run = [&](Log& log) {
    auto platform = std::make_unique<RecordingPlatform>(log);
    auto* recording = platform.get();
    recording->state = state;
    recording->dictionaries = std::vector<std::string>{"en_US", "fr_FR", "fr"};
    AppConfig config;
    config.package.display_name = "Tessivo";
    auto app = AppBuilder(std::move(platform)).build(std::move(config));
    EXPECT_TRUE(app);
    // Listed once the start is over.
    EXPECT_EQ(recording->menu_bar.size(), 0u);
    recording->fire_timers();
    return std::make_pair(std::move(*app), recording);
  };
  Log log;
  auto [app, recording] = run(log);
  EXPECT_EQ(log.back(), "menu bar of 6");
  EXPECT_NE(std::find(log.begin(), log.end(), "spelling in fr_FR"), log.end());
  auto languages = recording->menu_bar[2].sections.back()[0].submenu[0];
  ASSERT_EQ(languages.size(), 3u);
  recording->platform_events.menu_item("spelling:en_US", true);
  EXPECT_EQ(log[log.size() - 2], "spelling in fr_FR en_US");
  EXPECT_EQ(recording->menu_bar[2].sections.back()[0].submenu[0][0].checked, true);  // Anglais (États-Unis)
  recording->platform_events.menu_item("spelling:../../etc", true);  // no such dictionary: nothing
  EXPECT_EQ(log.back(), "menu bar of 6");

  Log again;
  auto second = run(again);
  EXPECT_NE(std::find(again.begin(), again.end(), "spelling in fr_FR en_US"), again.end());
  std::filesystem::remove_all(state);
}

}  // namespace
}  // namespace tessivo::shell
