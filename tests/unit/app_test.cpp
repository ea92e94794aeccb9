// How the shell assembles and starts an application, checked on a recording
// platform instead of a window system.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/url/url.h"
#include "tests/unit/recording_app.h"

namespace tessivo::shell {
namespace {

TEST(AppBuilder, StartsFacilitiesInOrderAroundThePlatformThenRunsSetupOnce) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  int setups = 0;
  auto app = AppBuilder(std::move(platform))
                 .facility(std::make_unique<RecordingFacility>(log, "first"))
                 .facility(std::make_unique<RecordingFacility>(log, "second"))
                 .setup([&](App&) -> Result<void> {
                   ++setups;
                   log.push_back("setup");
                   return {};
                 })
                 .build(config());
  ASSERT_TRUE(app);
  app->run();
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(log, (Log{"platform start, menu of 6", "initialise first", "initialise second", "run", "setup"}));
}

TEST(AppBuilder, AFacilityThatFailsStopsTheBuildAndTheOnesAfterIt) {
  Log log;
  auto app = AppBuilder(std::make_unique<RecordingPlatform>(log))
                 .facility(std::make_unique<RecordingFacility>(log, "first", /*fails=*/true))
                 .facility(std::make_unique<RecordingFacility>(log, "second"))
                 .build(config());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "facility \"first\": broken");
  EXPECT_EQ(log.back(), "initialise first");
}

// The menu's "start at login" runs what the program says, never what the
// platform would guess; a failure leaves the check mark as it was.
TEST(AppBuilder, StartAtLoginRunsTheProgramsOwnArguments) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  auto* recording = platform.get();
  auto app = AppBuilder(std::move(platform)).start_at_login({"--hidden"}).build(config());
  ASSERT_TRUE(app);
  log.clear();
  EXPECT_TRUE(recording->platform_events.start_at_login(true));
  EXPECT_TRUE(recording->platform_events.start_at_login(false));
  recording->login_fails = true;
  EXPECT_FALSE(recording->platform_events.start_at_login(true));
  EXPECT_EQ(log, (Log{"start at login on --hidden", "start at login off --hidden", "start at login on --hidden"}));
}

// The program's menu sits before the help menu, takes the place of the one
// with its id, reaches the platform only when it changed, and its items
// come back to the program's hook.
TEST(AppBuilder, TheProgramsMenuComesBeforeHelpAndItsItemsReachItsHook) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  auto* recording = platform.get();
  std::vector<std::string> chosen;
  auto app = AppBuilder(std::move(platform))
                 .on_menu_item([&](AppHandle, const std::string& id, std::optional<bool> checked) {
                   chosen.push_back(id + (checked ? (*checked ? " on" : " off") : ""));
                 })
                 .build(config());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  Menu profiles{.title = "Profiles", .sections = {{{.label = "New", .id = "new"}}}, .id = "profiles"};
  handle.set_program_menu(profiles);
  ASSERT_EQ(recording->menu_bar.size(), 7u);
  EXPECT_EQ(recording->menu_bar[5].title, "Profiles");
  EXPECT_EQ(recording->menu_bar[6].title, "Help");
  log.clear();
  handle.set_program_menu(profiles);  // the same: nothing to do
  profiles.sections[0].push_back({.label = "Work", .id = "work", .checked = true});
  handle.set_program_menu(profiles);
  EXPECT_EQ(log, (Log{"menu bar of 7"}));
  EXPECT_EQ(recording->menu_bar[5].sections[0].size(), 2u);
  recording->platform_events.menu_item("new", std::nullopt);
  recording->platform_events.menu_item("work", false);
  EXPECT_EQ(chosen, (std::vector<std::string>{"new", "work off"}));
  // Another program menu of its own comes before help too.
  handle.set_program_menu({.title = "Tools", .id = "tools"});
  EXPECT_EQ(recording->menu_bar[6].title, "Tools");
  EXPECT_EQ(recording->menu_bar[7].title, "Help");
}

TEST(AppBuilder, APlatformThatCannotStartIsABuildError) {
  Log log;
  auto app = AppBuilder(std::make_unique<RecordingPlatform>(log, /*start_fails=*/true))
                 .facility(std::make_unique<RecordingFacility>(log, "first"))
                 .build(config());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "cannot open display");
  EXPECT_EQ(log, (Log{"platform start, menu of 6"}));
}

}  // namespace
}  // namespace tessivo::shell
