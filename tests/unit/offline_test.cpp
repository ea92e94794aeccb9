// The built-in offline page: the file itself, its compressed table, the own
// scheme's answers, and the pace of retries while the service is away.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "config/built_in.h"
#include "shell/assets.h"
#include "shell/crash_recovery.h"
#include "shell/own_scheme.h"
#include "shell/retry.h"

namespace tessivo {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kOfflineFile = TESSIVO_SOURCE_DIR "/offline/index.html";

// The page, line by line: the document the service's users see when the
// window cannot reach it.
TEST(OfflinePage, FileIsExactlyTheDocument) {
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
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 21);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(file.back(), '\n');
}

TEST(PageAssetTable, HoldsTheOfflinePageCompressed) {
  const auto config = config::built_in();
  EXPECT_EQ(config.assets.keys(), std::vector<std::string_view>{"/index.html"});
  auto page = config.assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, read_file(kOfflineFile));
  EXPECT_FALSE(config.assets.get("/index.htm"));
  EXPECT_FALSE(config.assets.get("index.html"));
}

TEST(PageAssetTable, ADamagedStreamIsNotFound) {
  const auto config = config::built_in();
  ASSERT_EQ(config.assets.entries().size(), 1u);
  const auto stored = config.assets.entries()[0].brotli;
  // About half the size of the page, as brotli at its best gives.
  EXPECT_LT(stored.size(), read_file(kOfflineFile).size() * 6 / 10);

  auto lookup = [](std::vector<std::uint8_t> bytes) {
    const shell::PageAsset entry{"/index.html", bytes};
    return shell::PageAssetTable(std::span(&entry, 1)).get("/index.html");
  };
  std::vector<std::uint8_t> intact(stored.begin(), stored.end());
  EXPECT_TRUE(lookup(intact));

  auto flipped = intact;
  flipped[flipped.size() / 2] ^= 0x5A;
  auto truncated = intact;
  truncated.resize(truncated.size() - 3);
  auto extended = intact;
  extended.push_back(0);
  for (const auto& damaged : {flipped, truncated, extended, std::vector<std::uint8_t>{}})
    EXPECT_FALSE(lookup(damaged)) << damaged.size() << " bytes";
}

TEST(OwnScheme, EveryLocalAddressServesTheOfflinePage) {
  const auto config = config::built_in();
  const std::string file = read_file(kOfflineFile);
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

TEST(RetryBackoff, DoublesFromTwoSecondsToAMinuteAndStartsOverAfterSuccess) {
  shell::RetryBackoff backoff;
  std::vector<long> seconds;
  for (int i = 0; i < 8; ++i) seconds.push_back(static_cast<long>(backoff.next().count() / 1000));
  EXPECT_EQ(seconds, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
  backoff.reset();
  EXPECT_EQ(backoff.next().count(), 2000);
}

TEST(CrashRecovery, AtMostThreeReloadsInAnySixtySeconds) {
  using namespace std::chrono_literals;
  shell::CrashRecovery recovery;
  const auto t0 = shell::CrashRecovery::Clock::time_point{} + 1000s;
  // (seconds after t0, reload?)
  const std::pair<int, bool> deaths[] = {{0, true},   {5, true},   {10, true}, {20, false}, {59, false},
                                         {60, true},  {61, false}, {65, true}, {70, true},  {121, true},
                                         {122, false}};
  for (auto [at, reload] : deaths)
    EXPECT_EQ(recovery.should_reload(t0 + std::chrono::seconds(at)), reload) << "death at +" << at << " s";
}

}  // namespace
}  // namespace tessivo
