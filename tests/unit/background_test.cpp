// The program living on behind its tray icon: when closing the window hides
// it, when it ends the program, and what brings it back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/files/desktop_entry.h"
#include "shell/files/local_file.h"
#include "shell/policy/background.h"
#include "shell/facilities/badge_facility.h"
#include "tests/unit/recording_platform.h"

namespace tessivo::shell {
namespace {

using Step = BackgroundPolicy::Step;

// What the desktop does, one letter each: T a tray appears, N it goes,
// C the user closes the window, W the wait for a tray at a hidden start is
// over, S the window is shown again.
std::string run(bool start_hidden, std::string_view events) {
  BackgroundPolicy policy(start_hidden);
  std::string steps;
  for (const char e : events) {
    Step step = Step::Nothing;
    switch (e) {
      case 'T': step = policy.tray_changed(true); break;
      case 'N': step = policy.tray_changed(false); break;
      case 'C': step = policy.close_requested(); break;
      case 'W': step = policy.tray_wait_over(); break;
      case 'S': policy.shown(); break;
    }
    steps += step == Step::Hide ? 'h' : step == Step::Close ? 'c' : step == Step::ShowMinimized ? 'm' : '.';
  }
  return steps;
}

TEST(BackgroundPolicy, ClosingHidesOnlyWhileATrayShowsTheProgram) {
  struct Case {
    bool hidden;
    const char* events;
    const char* steps;
  } cases[] = {
      {false, "C", "c"},         // no tray: closing ends the program
      {false, "TC", ".h"},       // a tray: it hides
      {false, "TCSC", ".h.h"},   // shown again, closed again
      {false, "TNC", "..c"},     // the tray went before the close
      {false, "TCN", ".hm"},     // the tray went while hidden: back, minimised
      {false, "TCNC", ".hmc"},   // and then closing ends it
      {false, "TCSN", ".h.."},   // shown already: nothing to bring back
      {true, "W", "m"},          // a start at login with no tray coming
      {true, "TW", ".."},        // the tray came in time
      {true, "TWC", "..h"},
      {true, "NW", ".m"},        // no tray yet is no reason to show before the wait ends
      {true, "TNW", ".m."},      // one came and went: shown when it goes
      {true, "WW", "m."},
      {true, "SW", ".."},        // shown by a second launch during the wait
      {false, "W", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.hidden, c.events), c.steps) << c.events << " hidden " << c.hidden;
}

AppConfig config() {
  AppConfig c;
  c.package.display_name = "Tessivo";
  c.identity.identifier = "com.norvane.tessivo";
  c.deployment.service_origin = "https://service.example";
  return c;
}

struct Built {
  Log log;
  RecordingPlatform* platform = nullptr;
  std::optional<App> app;
  std::weak_ptr<BadgeFacility> badge;
  int hidden = 0;
};

void build(Built& b, bool start_hidden) {
  auto platform = std::make_unique<RecordingPlatform>(b.log);
  b.platform = platform.get();
  auto badge = std::make_shared<BadgeFacility>();
  b.badge = badge;
  auto app = AppBuilder(std::move(platform))
                 .facility(badge)
                 .setup([&b, start_hidden](App& a) -> Result<void> {
                   auto window = WindowBuilder(a.handle(), "main", *url::Url::parse("https://service.example/"))
                                     .background({.title = "Tessivo",
                                                  .icon = "com.norvane.tessivo",
                                                  .show_label = "Show Tessivo",
                                                  .quit_label = "Quit",
                                                  .start_hidden = start_hidden,
                                                  .hidden = [&b] { ++b.hidden; }})
                                     .build();
                   return window ? Result<void>() : Unexpected(window.error());
                 })
                 .build(config());
  ASSERT_TRUE(app);
  b.app.emplace(std::move(*app));
}

TEST(Background, TheTrayMenuShowsOrQuitsAndClosingHidesWhileThereIsATray) {
  Built b;
  build(b, false);
  b.app->run();
  EXPECT_NE(std::find(b.log.begin(), b.log.end(), "tray com.norvane.tessivo \"Tessivo\" show=Show Tessivo quit=Quit"),
            b.log.end());
  auto window = b.platform->last;
  b.log.clear();

  b.platform->tray_changed(true);
  window->close();
  EXPECT_EQ(b.log, (Log{"hide"}));
  EXPECT_EQ(b.hidden, 1);
  b.log.clear();
  b.platform->tray_chosen("show");
  EXPECT_EQ(b.log, (Log{"show"}));
  EXPECT_EQ(window->focused.size(), 1u);
  b.log.clear();

  // The tray goes: closing ends the program again.
  b.platform->tray_changed(false);
  window->close();
  EXPECT_FALSE(b.app->handle().window("main"));
  EXPECT_EQ(b.log.back(), "quit 0");
}

TEST(Background, TheTraysQuitEndsTheProgramWithTheWindowHidden) {
  Built b;
  build(b, false);
  b.app->run();
  b.platform->tray_changed(true);
  b.platform->last->close();
  b.log.clear();
  b.platform->tray_chosen("quit");
  EXPECT_EQ(b.log, (Log{"quit 0"}));
}

TEST(Background, AHiddenStartWithNoTrayShowsTheWindowMinimisedAfterTheWait) {
  Built b;
  build(b, true);
  b.app->run();
  EXPECT_NE(std::find(b.log.begin(), b.log.end(),
                      "timer " + std::to_string(std::chrono::milliseconds(BackgroundPolicy::kTrayWait).count()) + " ms"),
            b.log.end());
  b.log.clear();
  b.platform->fire_timers();
  EXPECT_EQ(b.log, (Log{"show minimized"}));
  // A second launch or a notification shows it whole.
  b.log.clear();
  b.app->handle().window("main")->focus();
  EXPECT_TRUE(b.log.empty());  // shown already
}

TEST(Background, AHiddenStartIsShownByTheFirstThingThatBringsTheWindowForward) {
  Built b;
  build(b, true);
  b.app->run();
  b.platform->tray_changed(true);
  b.log.clear();
  b.platform->fire_timers();
  EXPECT_TRUE(b.log.empty());
  b.app->handle().window("main")->restore();
  EXPECT_EQ(b.log, (Log{"show"}));
}

// The dock and the tray follow the page's count; nothing outlives the program.
TEST(Background, TheBadgeReachesTheDockAndTheTrayAndIsClearedAtTheEnd) {
  Built b;
  build(b, false);
  b.app->run();
  auto handle = *b.app->handle().window("main");
  b.log.clear();
  handle.set_badge({.count = 3});
  handle.set_badge({.count = 3});  // the same: nothing sent
  EXPECT_EQ(b.log, (Log{"badge 3", "tray attention", "timer 250 ms"}));
  // A page counting in a loop: the desktop hears the latest, once per spacing.
  b.log.clear();
  for (std::uint64_t n = 1; n <= 1000; ++n) handle.set_badge({.count = n});
  handle.set_badge({.flag = true});
  EXPECT_TRUE(b.log.empty());
  b.platform->fire_timers();
  EXPECT_EQ(b.log, (Log{"badge - flag", "tray attention", "timer 250 ms"}));
  b.log.clear();
  b.platform->fire_timers();  // nothing new: the next change goes at once
  EXPECT_TRUE(b.log.empty());
  handle.set_badge({});
  EXPECT_EQ(b.log, (Log{"badge -", "tray calm", "timer 250 ms"}));
  b.platform->fire_timers();
  handle.set_badge({.count = 7});
  b.platform->fire_timers();
  b.log.clear();
  // The page leaves the service: its count goes with it.
  b.platform->last->events.page_replaced("https://elsewhere.example/");
  EXPECT_EQ(b.log, (Log{"badge -", "tray calm", "timer 250 ms"}));

}

// What the page script sends, and forged calls that the native side holds
// to the same range.
TEST(Background, TheBadgeFacilityTakesOnlyWhatThePageScriptSends) {
  Built b;
  build(b, false);
  b.app->run();
  auto badge = b.badge.lock();
  ASSERT_NE(badge, nullptr);
  const struct {
    const char* args;
    const char* sent;  // what reaches the dock; "" when the call is refused
  } cases[] = {
      {R"({"count":3})", "badge 3"},
      {R"({"flag":true})", "badge - flag"},
      {R"({"count":9007199254740991})", "badge 9007199254740991"},
      {R"({"count":0})", "badge -"},
      // Forged: out of range, not whole, not a number, no count and no flag.
      {R"({"count":-1})", ""},
      {R"({"count":-0.5})", ""},
      {R"({"count":1.5})", ""},
      {R"({"count":"3"})", ""},
      {R"({"count":9007199254740992})", ""},
      {R"({"count":1e300})", ""},
      {R"({"count":true})", ""},
      {R"({"flag":false})", ""},
      {R"({"flag":"yes"})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    b.app->handle().window("main")->set_badge({.count = 42});  // a known state between cases
    b.platform->fire_timers();
    b.log.clear();
    std::optional<bool> accepted;
    badge->invoke(Invocation("plugin:badge|set_app_badge", Json::parse(c.args), "main", "main", "p",
                             [&](Result<Json, std::string> answer) { accepted = answer.has_value(); }));
    ASSERT_TRUE(accepted.has_value()) << c.args;
    EXPECT_EQ(*accepted, *c.sent != '\0') << c.args;
    const bool sent = std::find(b.log.begin(), b.log.end(), std::string(c.sent)) != b.log.end();
    if (*c.sent) EXPECT_TRUE(sent) << c.args << ": " << testing::PrintToString(b.log);
    else EXPECT_EQ(std::count_if(b.log.begin(), b.log.end(), [](const std::string& l) { return l.starts_with("badge"); }), 0) << c.args;
    b.platform->fire_timers();
  }
}

std::string temporary_folder() {
  char name[] = "/tmp/tessivo-autostart-XXXXXX";
  return ::mkdtemp(name);
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

Result<std::string> autostart(std::string name, std::string icon, std::string program,
                              std::vector<std::string> arguments) {
  return desktop_entry_text({.name = std::move(name),
                             .icon = std::move(icon),
                             .program = std::move(program),
                             .arguments = std::move(arguments),
                             .autostart = true});
}

TEST(Autostart, TheExecKeyCarriesAnyPathAsOneArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tessivo", R"("/usr/bin/tessivo")"},
      {"/home/a b/tessivo", R"("/home/a b/tessivo")"},
      {"/opt/100%/tessivo", R"("/opt/100%%/tessivo")"},
      {"/opt/$HOME/`id`/\"x\"", R"("/opt/\\$HOME/\\`id\\`/\\"x\\"")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
  };
  for (const auto& [path, exec] : cases) EXPECT_EQ(exec_argument(path), exec) << path;

  EXPECT_EQ(*autostart("Tessivo", "com.norvane.tessivo", "/usr/bin/tessivo", {"--hidden"}),
            "[Desktop Entry]\nType=Application\nName=Tessivo\nIcon=com.norvane.tessivo\n"
            "Exec=\"/usr/bin/tessivo\" --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(*autostart("T", "i", "/opt/t", {"--profile", "Travail à Lyon", "--hidden"}),
            "[Desktop Entry]\nType=Application\nName=T\nIcon=i\n"
            "Exec=\"/opt/t\" --profile \"Travail à Lyon\" --hidden\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Paths no entry can run as written: refused with a reason, never written.
  const char* refused[] = {
      "", "tessivo", "./tessivo", "/opt/a\nExec=evil", "/opt/\x7f", "/opt/\xff\xfe",
      "/opt/100%/tessivo",                    // escaped right, still refused by GLib
      "/usr/bin/tessivo (deleted)",           // replaced by an upgrade while it ran
      "/opt/\xc0\xaf/tessivo",                // an overlong '/'
      "/opt/\xed\xa0\x80/tessivo",            // an encoded surrogate
      "/opt/\xc2\x9b/tessivo",                // a C1 control
      "/opt/\xc2\x80/t", "/opt/\xc2\x9f/t",     // the first and last of them
  };
  for (const char* path : refused) {
    const auto entry = autostart("Tessivo", "x", path, {"--hidden"});
    ASSERT_FALSE(entry) << path;
    EXPECT_FALSE(entry.error().message.empty()) << path;
  }
  // Just above the C1 controls, letters and signs are paths like any other.
  for (const char* path : {"/opt/\xc2\xb5-lab/t", "/opt/\xc2\xa3/t", "/opt/\xc2\xa0/t", "/opt/\xc2\xbf/t"})
    EXPECT_TRUE(autostart("Tessivo", "x", path, {"--hidden"})) << path;
  EXPECT_TRUE(autostart("Tessivo", "x", "/usr/bin/tessivo", {"\xc2\xb5-lab"}));
  EXPECT_FALSE(autostart("Tessivo", "x", "/usr/bin/tessivo", {"a\nb"}));
  EXPECT_FALSE(autostart("Tessivo", "x", "/usr/bin/tessivo", {"50%"}));
}

TEST(Autostart, TheEntryIsWrittenWholeOverALinkWithoutFollowingIt) {
  const std::string home = temporary_folder();
  const std::string folder = home + "/config/autostart";  // missing: made
  EXPECT_FALSE(desktop_entry_present(folder, "app.desktop"));
  ASSERT_TRUE(write_local_file(folder, "app.desktop", "first\n"));
  EXPECT_TRUE(desktop_entry_present(folder, "app.desktop"));
  EXPECT_EQ(read(folder + "/app.desktop"), "first\n");

  // A link planted at the name is replaced; its target is left as it was.
  ASSERT_TRUE(remove_desktop_entry(folder, "app.desktop"));
  { std::ofstream(home + "/target") << "untouched"; }
  ASSERT_EQ(::symlink((home + "/target").c_str(), (folder + "/app.desktop").c_str()), 0);
  EXPECT_TRUE(desktop_entry_present(folder, "app.desktop"));
  ASSERT_TRUE(write_local_file(folder, "app.desktop", "second\n"));
  struct stat info {};
  ASSERT_EQ(::lstat((folder + "/app.desktop").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read(home + "/target"), "untouched");
  EXPECT_EQ(read(folder + "/app.desktop"), "second\n");

  ASSERT_TRUE(remove_desktop_entry(folder, "app.desktop"));
  EXPECT_TRUE(remove_desktop_entry(folder, "app.desktop"));  // twice is no fault
  EXPECT_FALSE(desktop_entry_present(folder, "app.desktop"));
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test -z \"$(ls -A " + folder + ")\"").c_str()), 0);
  std::system(("rm -rf " + home).c_str());
}

}  // namespace
}  // namespace tessivo::shell
