// Where downloads go and under what name, and who may ask the user for the
// microphone, the camera or the location.
#include <gtest/gtest.h>

#include <set>

#include "shell/page_requests.h"
#include "shell/url/url.h"

namespace tessivo::shell {
namespace {

TEST(Downloads, SafeNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"rapport.pdf", "rapport.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\facture.pdf", "facture.pdf"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"...", "download"},
      {"", "download"},
      {"  .hidden  ", "hidden"},
      {"photo d'été.jpg", "photo d'été.jpg"},
      // Cut at 200 bytes, never inside a character: 66 "€" are 198 bytes.
      {std::string(500, 'a'), std::string(200, 'a')},
      {[] { std::string s; for (int i = 0; i < 100; ++i) s += "€"; return s + ".txt"; }(),
       [] { std::string s; for (int i = 0; i < 66; ++i) s += "€"; return s; }()},
      {"x" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "é"; return s; }(),
       "x" + [] { std::string s; for (int i = 0; i < 99; ++i) s += "é"; return s; }()},
  };
  for (const auto& [suggested, safe] : cases) EXPECT_EQ(safe_file_name(suggested), safe) << suggested;
}

TEST(Downloads, NeverOverAnExistingFile) {
  const std::set<std::string> folder = {"rapport.pdf", "rapport (1).pdf", "notes", "archive.tar.gz"};
  auto taken = [&](const std::string& name) { return folder.contains(name); };
  EXPECT_EQ(free_file_name("nouveau.pdf", taken), "nouveau.pdf");
  EXPECT_EQ(free_file_name("rapport.pdf", taken), "rapport (2).pdf");
  EXPECT_EQ(free_file_name("notes", taken), "notes (1)");
  EXPECT_EQ(free_file_name("archive.tar.gz", taken), "archive.tar (1).gz");
  EXPECT_EQ(free_file_name("plein.pdf", [](const std::string&) { return true; }), std::nullopt);
}

// The file system takes 255 bytes a name: the saved name with the engine's
// own suffix while it writes, and with any number that makes it free.
TEST(Downloads, EveryNameFitsTheFileSystem) {
  const std::string euros = [] { std::string s; for (int i = 0; i < 300; ++i) s += "€"; return s; }();
  for (const std::string& suggested : {std::string(1000, 'a'), std::string(1000, 'a') + ".pdf", euros + ".txt",
                                       "a." + std::string(400, 'x'), "." + euros}) {
    const std::string name = safe_file_name(suggested);
    EXPECT_LE(name.size() + std::string_view(".wkdownload").size(), kMaxNameBytes) << suggested;
    // Only the name with this number is free.
    for (int number : {1, 9, 99, 999}) {
      const std::string mark = " (" + std::to_string(number) + ")";
      auto free = free_file_name(name, [&](const std::string& candidate) { return candidate.find(mark) == std::string::npos; });
      ASSERT_TRUE(free) << suggested;
      EXPECT_LE(free->size(), kMaxNameBytes) << *free;
    }
  }
  // A name already at the limit gives way to the number, on a character's boundary.
  const auto numbered = free_file_name(euros.substr(0, 255), [](const std::string& c) { return c.find('(') == std::string::npos; });
  ASSERT_TRUE(numbered);
  EXPECT_LE(numbered->size(), kMaxNameBytes);
  EXPECT_TRUE(numbered->ends_with("€ (1)"));
}

TEST(Downloads, FileAddresses) {
  EXPECT_EQ(file_uri("/home/léa/Téléchargements/a b#c?.pdf"),
            "file:///home/l%C3%A9a/T%C3%A9l%C3%A9chargements/a%20b%23c%3F.pdf");
}

TEST(DownloadGate, FromAUserActionOrAFewFromTheServiceNeverMoreThanFourAtOnce) {
  using namespace std::chrono_literals;
  const auto t0 = ActionBudget::Clock::time_point{} + 1000s;
  const NavigationContext none{}, click{true, false, false, 1}, other_click{true, false, false, 2};
  const struct {
    const char* address;
    NavigationContext context;
    int running;
    int at_ms;
    bool admitted;
  } cases[] = {
      // Nobody asked: from the service (a blob it made counts as its own), three, then one per 10 s.
      {"https://app.tessivo.example/rapport.pdf", none, 0, 0, true},
      {"blob:https://app.tessivo.example/0b5c", none, 1, 0, true},
      {"https://www.tessivo.example/a.pdf", none, 2, 0, true},
      {"https://app.tessivo.example/b.pdf", none, 3, 0, false},
      {"https://app.tessivo.example/b.pdf", none, 0, 10000, true},
      // Never from elsewhere unasked, nor from data: or a look-alike.
      {"https://elsewhere.example/a.pdf", none, 0, 40000, false},
      {"data:text/plain,hi", none, 0, 40000, false},
      {"blob:https://elsewhere.example/0b5c", none, 0, 40000, false},
      {"https://app.tessivo.example.evil.example/a.pdf", none, 0, 40000, false},
      {"https://app.tessivo.example:8443/a.pdf", none, 0, 40000, false},
      {"http://app.tessivo.example/a.pdf", none, 0, 40000, false},
      // Four at once at most, whoever asked.
      {"https://app.tessivo.example/c.pdf", click, 4, 50000, false},
      // A user's action may download from anywhere, once.
      {"data:text/plain,hi", click, 0, 50000, true},
      {"https://elsewhere.example/b.pdf", click, 0, 51000, false},
      {"https://elsewhere.example/b.pdf", other_click, 1, 51000, true},
  };
  DownloadGate gate({"https://app.tessivo.example", "https://www.tessivo.example"});
  for (const auto& c : cases) {
    auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(gate.admit(*address, c.context, c.running, t0 + std::chrono::milliseconds(c.at_ms)), c.admitted)
        << c.address << " at " << c.at_ms << " ms";
  }
}

TEST(Permissions, OnlyTheServicesTopPageIsAskedAndAnAnswerHoldsForTheRun) {
  PermissionMemory memory({"https://app.tessivo.example", "https://www.tessivo.example"});
  using K = PermissionKind;
  using A = PermissionAnswer;
  const struct {
    K kind;
    const char* origin;
    A answer;
  } asked[] = {
      {K::Microphone, "https://app.tessivo.example", A::Ask},
      {K::Camera, "https://www.tessivo.example", A::Ask},
      {K::MicrophoneAndCamera, "https://app.tessivo.example", A::Ask},
      {K::Location, "https://app.tessivo.example", A::Ask},
      // Other origins, those that begin or end like the service's included.
      {K::Microphone, "https://app.tessivo.example:8443", A::Deny},
      {K::Microphone, "http://app.tessivo.example", A::Deny},
      {K::Microphone, "https://evil.example", A::Deny},
      {K::Microphone, "https://app.tessivo.example.evil.example", A::Deny},
      {K::Microphone, "https://app.tessivo.exampl", A::Deny},
      {K::Microphone, "https://xapp.tessivo.example", A::Deny},
      {K::Microphone, "https://a.app.tessivo.example", A::Deny},
      {K::Microphone, "null", A::Deny},
      {K::Other, "https://app.tessivo.example", A::Deny},
  };
  for (const auto& c : asked) EXPECT_EQ(memory.decide(c.kind, c.origin, false), c.answer) << c.origin;
  memory.remember(K::Microphone, "https://app.tessivo.example", true);
  memory.remember(K::Location, "https://app.tessivo.example", false);
  EXPECT_EQ(memory.decide(K::Microphone, "https://app.tessivo.example", false), A::Allow);
  EXPECT_EQ(memory.decide(K::Location, "https://app.tessivo.example", false), A::Deny);
  EXPECT_EQ(memory.decide(K::Camera, "https://app.tessivo.example", false), A::Ask);  // each kind its own
  EXPECT_EQ(memory.decide(K::Microphone, "https://www.tessivo.example", false), A::Ask);  // each origin its own
  // While a frame of another origin is in the page, the user is asked
  // again: the engine does not say which frame asked.
  EXPECT_EQ(memory.decide(K::Microphone, "https://app.tessivo.example", true), A::Ask);
  EXPECT_EQ(memory.decide(K::Location, "https://app.tessivo.example", true), A::Ask);
  EXPECT_EQ(memory.decide(K::Microphone, "https://evil.example", true), A::Deny);
}

}  // namespace
}  // namespace tessivo::shell
