// The built-in offline page: the file itself, its compressed table, the own
// scheme's answers, and how a window falls back on it and recovers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "config/built_in.h"
#include "shell/core/app.h"
#include "shell/policy/assets.h"
#include "shell/policy/offline_fallback.h"
#include "shell/core/own_scheme.h"
#include "shell/url/url.h"
#include "tests/unit/recording_platform.h"

namespace tessivo {
namespace {

// Binary mode keeps every byte as stored, so line ends and UTF-8 compare exactly. A file that
// cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kOfflineFile = TESSIVO_SOURCE_DIR "/offline/index.html";

// The page, line by line: the document the service's users see when the
// window cannot reach it.
TEST(OfflinePage, FileIsExactlyTheDocument) {
  // The accented letters are written as UTF-8 bytes, so the test does not depend on this source's
  // own encoding. A \x escape takes in every hex digit after it: a letter from a to f right behind
  // one would be swallowed, unless the literal is split there.
  const std::string expected =
      "<!doctype html>\n"
      "<html lang=\"fr\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Tessivo</title>\n"
      "<style>\n"
      "  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center; "
      "font-family: \"Segoe UI\", system-ui, sans-serif; background: #f7f5ee; color: #10241a; }\n"
      "  main { max-width: 28rem; padding: 2rem; }\n"
      "  p.eyebrow { color: #86661a; font-weight: 600; text-transform: uppercase; letter-spacing: .05em; }\n"
      "  h1 { color: #0a3a22; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "  <p class=\"eyebrow\">Tessivo</p>\n"
      "  <h1>Pas de connexion</h1>\n"
      "  <p>Tessivo n'a pas pu s'ouvrir. V\xC3\xA9rifiez la connexion \xC3\xA0 Internet, puis relancez "
      "l'application.</p>\n"
      "</main>\n"
      "</body>\n"
      "</html>\n";
  const std::string file = read_file(kOfflineFile);
  EXPECT_EQ(file, expected);
  // The body rule and the message are each split over two literals but are one line of the page:
  // 23 literals, 21 lines.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 21);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(file.back(), '\n');
}

TEST(PageAssetTable, HoldsTheOfflinePageCompressed) {
  const auto config = config::built_in();
  // The whole list of keys is compared, so a page added to the table must be added here too.
  EXPECT_EQ(config.assets.keys(), std::vector<std::string_view>{"/index.html"});
  auto page = config.assets.get("/index.html");
  ASSERT_TRUE(page);
  // Ties the compressed copy to the source file: an edit to the page without a new table fails
  // here.
  EXPECT_EQ(*page, read_file(kOfflineFile));
  // The table matches keys whole, leading slash included. Answering other paths with the page is
  // left to serve_own_page.
  EXPECT_FALSE(config.assets.get("/index.htm"));
  EXPECT_FALSE(config.assets.get("index.html"));
}

TEST(PageAssetTable, ADamagedStreamIsNotFound) {
  const auto config = config::built_in();
  // Fatal if it fails, because the next line reads entry 0.
  ASSERT_EQ(config.assets.entries().size(), 1u);
  const auto stored = config.assets.entries()[0].brotli;
  // About half the size of the page, as brotli at its best gives.
  EXPECT_LT(stored.size(), read_file(kOfflineFile).size() * 6 / 10);

  // Looks the page up in a table of one entry, under the same key as the real one, so that the
  // cases differ in their bytes alone.
  auto lookup = [](std::vector<std::uint8_t> bytes) {
    const shell::PageAsset entry{"/index.html", bytes};
    return shell::PageAssetTable(std::span(&entry, 1)).get("/index.html");
  };
  std::vector<std::uint8_t> intact(stored.begin(), stored.end());
  // The control case: with the untouched bytes found, a miss below comes from the damage and not
  // from the way the table is built.
  EXPECT_TRUE(lookup(intact));

  auto flipped = intact;
  // XOR with a mask other than zero changes the byte whatever its value.
  flipped[flipped.size() / 2] ^= 0x5A;
  auto truncated = intact;
  truncated.resize(truncated.size() - 3);
  auto extended = intact;
  extended.push_back(0);
  // The four cases have different lengths (n, n - 3, n + 1 and 0), so the length in the message
  // tells which one failed.
  for (const auto& damaged : {flipped, truncated, extended, std::vector<std::uint8_t>{}})
    EXPECT_FALSE(lookup(damaged)) << damaged.size() << " bytes";
}

TEST(OwnScheme, EveryLocalAddressServesTheOfflinePage) {
  const auto config = config::built_in();
  const std::string file = read_file(kOfflineFile);
  // Only "/index.html" is a key of the table. The other six paths, the empty one included, get the
  // same page with status 200, not an error.
  for (const char* path : {"", "/", "/index.html", "/index", "/a/b/c", "/x.html", "/%C3%A9"}) {
    auto response = shell::serve_own_page(config, path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->content_type, "text/html") << path;
    EXPECT_TRUE(response->headers.empty()) << path;  // no content security policy, nothing else
    EXPECT_EQ(response->body, file) << path;
  }
}

TEST(OwnScheme, APolicyWhenOneIsSetIsSentAsAHeader) {
  auto config = config::built_in();
  config.security.content_security_policy = "default-src 'self'";
  auto response = shell::serve_own_page(config, "/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Security-Policy", "default-src 'self'"}}));
}

// The window's recovery, driven through a recording platform: what the
// shell asks of the window and of the platform after each event, in order.
class RecoveryTest : public testing::Test {
 protected:
  // Starts an app with one window on the service. The log is emptied last, so a test sees only
  // what follows the start.
  void open(bool offline_fallback) {
    auto platform = std::make_unique<shell::RecordingPlatform>(log_);
    // Taken before the platform is moved into the builder; the app owns it from then on, and this
    // pointer only looks on.
    platform_ = platform.get();
    auto app = shell::AppBuilder(std::move(platform))
                   .setup([offline_fallback](shell::App& a) -> Result<void> {
                     auto window = shell::WindowBuilder(a.handle(), "main", *url::Url::parse(kService))
                                       .offline_fallback(offline_fallback)
                                       .build();
                     if (!window) return Unexpected(window.error());
                     return {};
                   })
                   .build(config::built_in());
    ASSERT_TRUE(app);
    app_.emplace(std::move(*app));
    app_->run();
    log_.clear();
  }

  // Events are closures, so a test can list all its steps before the first one runs.
  struct Step {
    const char* what;
    std::function<void()> event;
    shell::Log expected;
  };
  // State carries over from step to step, but the log does not: `expected` is all that one event
  // caused, in order, and an empty list means that nothing was asked.
  void play(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      log_.clear();
      step.event();
      EXPECT_EQ(log_, step.expected) << step.what;
    }
  }

  // `replaced` is the answer expected from load_failed: true when the shell puts its own page up,
  // false when the failure stays with the engine. The address is kept as a pointer, so it must
  // outlive the step, as a literal does.
  std::function<void()> fail(const char* address, shell::LoadError error, bool replaced) {
    return [this, address, error, replaced] {
      EXPECT_EQ(events().load_failed(address, error), replaced) << address;
    };
  }
  // The same address stands for the offline page's commit and for the service's. Only the order
  // tells them apart: the first follows a failure, the second a reload.
  std::function<void()> commit() {
    return [this] { events().page_replaced("https://service.example/"); };
  }
  std::function<void()> die() {
    return [this] { events().web_process_died(kService); };
  }
  std::function<void()> timers() {
    return [this] { platform_->fire_timers(); };
  }
  std::function<void()> network(bool available) {
    return [this, available] { platform_->network(available); };
  }
  shell::WindowEvents& events() { return platform_->last->events; }

  static constexpr const char* kService = "https://service.localhost/";
  static constexpr const char* kOffline = "stand-in for https://service.localhost/ from tessivo://localhost/";
  // Declared before `app_`, so it is destroyed after it: the platform can still write here while
  // the app is torn down.
  shell::Log log_;
  shell::RecordingPlatform* platform_ = nullptr;
  std::optional<shell::App> app_;
};

TEST_F(RecoveryTest, TheOfflinePageStandsInAndRetriesUntilThePageCommits) {
  using E = shell::LoadError;
  open(true);
  // The delay doubles with each failure (2, 4, 8 s) until the service commits; the offline page's
  // own commit does not reset it. The network is watched once, at the first failure. The 4 s
  // timer, overtaken by the network's return, adds no second reload later.
  play({
      {"refused", fail(kService, E::ConnectionRefused, true), {kOffline, "timer 2000 ms", "watch network"}},
      {"the offline page commits", commit(), {}},
      {"retry due", timers(), {"reload"}},
      {"still refused", fail(kService, E::ConnectionRefused, true), {kOffline, "timer 4000 ms"}},
      {"the network goes", network(false), {}},
      {"the network comes back: at once", network(true), {"reload"}},
      {"a second change while that reload runs", network(true), {}},
      {"no name", fail(kService, E::NameResolution, true), {kOffline, "timer 8000 ms"}},
      {"retry due", timers(), {"reload"}},
      {"the service answers", commit(), {}},
      {"nothing left to retry", network(true), {}},
      {"a later failure starts over at 2 s", fail(kService, E::Tls, true), {kOffline, "timer 2000 ms"}},
      {"retry due", timers(), {"reload"}},
      {"the service answers", commit(), {}},
      {"cancelled: the engine's", fail(kService, E::Cancelled, false), {}},
      {"refused by policy: the engine's", fail(kService, E::Policy, false), {}},
      {"an address the engine cannot load", fail("ftp://service.localhost/", E::Transport, false), {}},
      {"the engine's transport error", fail("http://service.localhost/x", E::Transport, true),
       {"stand-in for http://service.localhost/x from tessivo://localhost/", "timer 2000 ms"}},
  });
}

TEST_F(RecoveryTest, ABackOffNeverWaitsMoreThanAMinute) {
  open(true);
  std::vector<std::string> timers;
  // No commit comes between the failures, so the delay keeps doubling; the sixth would be 64 s and
  // is held at 60.
  for (int i = 0; i < 8; ++i) {
    log_.clear();
    events().load_failed(kService, shell::LoadError::TimedOut);
    // Entry 0 is the offline page and entry 1 the timer; the first failure also logs the network
    // watch, after them.
    timers.push_back(log_.at(1));
    platform_->fire_timers();
  }
  EXPECT_EQ(timers, (std::vector<std::string>{"timer 2000 ms", "timer 4000 ms", "timer 8000 ms", "timer 16000 ms",
                                              "timer 32000 ms", "timer 60000 ms", "timer 60000 ms", "timer 60000 ms"}));
}

// After three reloads, deaths share the back-off of failed loads: the next delay is 4 s, and a
// network change retries at once.
TEST_F(RecoveryTest, AWebProcessThatKeepsDyingGetsTheOfflinePageAndIsRetriedLikeTheNetwork) {
  open(true);
  play({
      {"first death", die(), {"reload"}},
      {"second death", die(), {"reload"}},
      {"third death", die(), {"reload"}},
      {"fourth death within the minute", die(), {kOffline, "timer 2000 ms", "watch network"}},
      {"retry due", timers(), {"reload"}},
      {"it dies again", die(), {kOffline, "timer 4000 ms"}},
      {"the network changes meanwhile", network(true), {"reload"}},
      {"the page comes back", commit(), {}},
  });
}

// The crash window is sixty seconds of the clock: deaths at given times,
// seconds apart, where the window's events above come microseconds apart.
TEST(CrashWindow, ThreeReloadsInAnySixtySecondsThenTheOfflinePage) {
  using namespace std::chrono_literals;
  using Kind = shell::OfflineFallback::Action::Kind;
  // Nothing sleeps: each death is handed its time, counted from this point.
  const auto t = shell::OfflineFallback::Clock::time_point() + 1h;
  // Only deaths answered with a reload count. At 60 s those of 20 s and 40 s remain, since the one
  // at 0 s is exactly sixty seconds old and the one at 59 s showed the offline page. That makes
  // room for one reload, and at 61 s there are three again.
  const struct {
    std::chrono::milliseconds at;
    Kind expected;
  } deaths[] = {
      {0s, Kind::Reload},
      {20s, Kind::Reload},
      {40s, Kind::Reload},
      {59s, Kind::ShowOffline},  // a fourth within the minute
      {60s, Kind::Reload},       // the first has just left it
      {61s, Kind::ShowOffline},  // 20 s, 40 s and 60 s are within it
  };
  shell::OfflineFallback fallback;
  for (const auto& death : deaths)
    EXPECT_EQ(fallback.web_process_died("https://service.localhost/", t + death.at).kind, death.expected)
        << "t + " << death.at.count() << " ms";
}

// The limit of three reloads holds here too, but the fourth death then asks nothing of the window.
TEST_F(RecoveryTest, WithoutTheFallbackFailuresAreTheEnginesAndDeathsOnlyReload) {
  open(false);
  play({
      {"refused", fail(kService, shell::LoadError::ConnectionRefused, false), {}},
      {"first death", die(), {"reload"}},
      {"second death", die(), {"reload"}},
      {"third death", die(), {"reload"}},
      {"fourth death", die(), {}},
  });
  EXPECT_EQ(platform_->armed_timers(), 0u);
}

TEST_F(RecoveryTest, AClosedWindowLeavesNoTimerBehind) {
  open(true);
  events().load_failed(kService, shell::LoadError::ConnectionRefused);
  // Checked before the close, so that the zero after it is the close's doing.
  EXPECT_EQ(platform_->armed_timers(), 1u);
  app_->handle().window("main")->close();
  EXPECT_EQ(platform_->armed_timers(), 0u);
}

}  // namespace
}  // namespace tessivo
