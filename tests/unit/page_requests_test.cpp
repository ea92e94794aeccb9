// Which downloads may start, and who may ask the user for the microphone,
// the camera or the location.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/policy/page_requests.h"
#include "shell/url/url.h"

namespace tessivo::shell {
namespace {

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
  DownloadGate gate(ServiceOrigins({"https://app.tessivo.example", "https://www.tessivo.example"}));
  for (const auto& c : cases) {
    auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(gate.admit(*address, c.context, c.running, t0 + std::chrono::milliseconds(c.at_ms)), c.admitted)
        << c.address << " at " << c.at_ms << " ms";
  }
}

TEST(Permissions, OnlyTheServicesTopPageIsAskedAndAnAnswerHoldsForTheRun) {
  PermissionMemory memory(ServiceOrigins({"https://app.tessivo.example", "https://www.tessivo.example"}));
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
      {K::Screen, "https://app.tessivo.example", A::Ask},
      {K::Screen, "https://evil.example", A::Deny},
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
  // The screen, never while such a frame is there: whichever asked, it
  // could be the frame, and the question would name the service.
  memory.remember(K::Screen, "https://app.tessivo.example", true);
  EXPECT_EQ(memory.decide(K::Screen, "https://app.tessivo.example", false), A::Allow);
  EXPECT_EQ(memory.decide(K::Screen, "https://app.tessivo.example", true), A::Deny);
}

// What a window knows of a page's frames, from the engine's events in the
// orders they come in: a frame's response may reach the program before or
// after its page's commit; a page brought back by Back comes with no
// response at all.
TEST(PageFrames, AFrameOfAnotherOriginIsSeenWhicheverWayTheEventsCome) {
  constexpr const char* kPage = "https://app.example";
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> events;  // m: main response, f: frame response, c: commit, x: abandoned
    bool foreign;
  };
  const Case cases[] = {
      {"nothing committed yet", {}, true},
      {"a page alone", {{'m', kPage}, {'c', kPage}}, false},
      {"a frame of its own origin", {{'m', kPage}, {'c', kPage}, {'f', kPage}}, false},
      {"a frame of another port", {{'m', kPage}, {'c', kPage}, {'f', "https://app.example:8443"}}, true},
      {"a frame before its page's commit", {{'m', kPage}, {'f', "https://other.example"}, {'c', kPage}}, true},
      {"a frame of no origin", {{'m', kPage}, {'c', kPage}, {'f', "null"}}, true},
      {"the next page forgets the last one's frames",
       {{'m', kPage}, {'c', kPage}, {'f', "https://other.example"}, {'m', kPage}, {'c', kPage}},
       false},
      {"a page back from the cache, whole", {{'m', kPage}, {'c', kPage}, {'c', kPage}}, true},
      {"back from the cache after a download that left the page",
       {{'m', kPage}, {'c', kPage}, {'m', kPage}, {'x', ""}, {'c', kPage}},
       true},
      {"a download leaves the page shown as it was",
       {{'m', kPage}, {'c', kPage}, {'f', "https://other.example"}, {'m', kPage}, {'x', ""}},
       true},
      {"a response of another origin than the page committed", {{'m', "https://else.example"}, {'c', kPage}}, true},
      {"the old page's frame while the next page comes",
       {{'m', kPage}, {'c', kPage}, {'m', kPage}, {'f', "https://other.example"}},
       true},
  };
  for (const auto& c : cases) {
    PageFrames frames;
    for (const auto& [kind, origin] : c.events) {
      switch (kind) {
        case 'm': frames.main_response(origin); break;
        case 'f': frames.frame_response(origin); break;
        case 'c': frames.committed(origin); break;
        case 'x': frames.main_abandoned(); break;
      }
    }
    EXPECT_EQ(frames.may_hold_foreign(), c.foreign) << c.name;
  }
}

}  // namespace
}  // namespace tessivo::shell
