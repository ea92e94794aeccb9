// Which addresses stay in the window, which leave for the user's default
// applications and which go nowhere: the navigation policy's answers, case
// by case, on the service host "service.localhost".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "shell/policy/navigation.h"
#include "shell/policy/service_origins.h"
#include "shell/url/url.h"
#include "src/navigation_policy.h"

namespace tessivo {
namespace {

TEST(NavigationPolicy, Decides) {
  using V = shell::NavigationVerdict;
  const struct {
    const char* address;
    V verdict;
  } cases[] = {
      // The service's own host stays over the web's two schemes, whatever its port, path or case.
      {"https://service.localhost/", V::Allow},
      {"https://service.localhost/inbox?x=1#top", V::Allow},
      {"HTTPS://SERVICE.LOCALHOST/Upper", V::Allow},
      {"https://service.localhost:8443/", V::Allow},
      {"http://service.localhost/", V::Upgrade},
      {"http://service.localhost:8080/inbox?x=1", V::Upgrade},
      // Other schemes that name the service's host are not the service.
      {"wss://service.localhost/socket", V::Refuse},
      {"file://service.localhost/etc/passwd", V::Refuse},
      {"ftp://service.localhost/", V::Refuse},
      {"tessivo://service.localhost/", V::Refuse},
      {"view-source:https://service.localhost/", V::Refuse},
      // The Google connection path leaves, by its first bytes…
      {"https://service.localhost/api/google/connect", V::HandOff},
      {"https://service.localhost/api/google/connect?state=1#frag", V::HandOff},
      {"https://service.localhost/api/google/connect/callback", V::HandOff},
      {"https://service.localhost/api/google/connected", V::HandOff},
      {"http://service.localhost:8443/api/google/connect", V::HandOff},
      // …as the service receives it: the network decodes unreserved
      // characters and resolves dot segments after this decision.
      {"https://service.localhost/api/google/%63onnect", V::HandOff},
      {"https://service.localhost/api/google/%63%6F%6e%6E%65%63%74?x", V::HandOff},
      {"https://service.localhost/%61pi/%67oogle/connect", V::HandOff},
      {"https://service.localhost/api/google/x/%2e%2e/connect", V::HandOff},
      {"https://service.localhost/api/x/%2E./google/connect", V::HandOff},
      {"https://service.localhost/a/../api/google/./connect", V::HandOff},
      {"http://service.localhost/api/google/%63onnect", V::HandOff},
      // …and its near misses stay.
      {"https://service.localhost/api/google/conn", V::Allow},
      {"https://service.localhost/api/google", V::Allow},
      {"https://service.localhost/API/google/connect", V::Allow},
      // Escapes the network keeps as they are, and other letters' escapes.
      {"https://service.localhost/api/google%2Fconnect", V::Allow},
      {"https://service.localhost/api/google/%43onnect", V::Allow},
      {"https://service.localhost/x/api/google/connect", V::Allow},
      {"https://service.localhost/?next=/api/google/connect", V::Allow},
      // Other hosts, those that look like the service's included, leave.
      {"https://other.localhost/", V::HandOff},
      {"http://other.localhost/plain", V::HandOff},
      {"https://a.service.localhost/", V::HandOff},
      {"https://service.localhost.evil.example/", V::HandOff},
      {"https://service.localhost@evil.example/", V::HandOff},
      {"https://servicelocalhost/", V::HandOff},
      {"https://xservice.localhost/", V::HandOff},
      {"https://service.localhostx/", V::HandOff},
      {"https://service.localhost./", V::HandOff},
      {"https://service.local/", V::HandOff},
      // The other schemes that are handed over.
      {"mailto:support@tessivo.example?subject=Bonjour", V::HandOff},
      {"tel:+33123456789", V::HandOff},
      // Everything else goes nowhere.
      {"ftp://other.localhost/", V::Refuse},
      {"javascript:alert(1)", V::Refuse},
      {"data:text/html,<p>x</p>", V::Refuse},
      {"file:///etc/passwd", V::Refuse},
      {"blob:https://service.localhost/0b5c", V::Refuse},
      {"about:blank", V::Refuse},
      {"tessivo://localhost/index.html", V::Refuse},
      {"sms:+33123456789", V::Refuse},
  };
  const NavigationPolicy policy("service.localhost");
  for (const auto& c : cases) {
    auto address = url::Url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(policy.decide(*address), c.verdict) << c.address;
  }
}

}  // namespace
}  // namespace tessivo

// What the shell does with each verdict, for whoever asked.
namespace tessivo::shell {
namespace {

struct Route {
  NavigationVerdict verdict;
  NavigationContext context;
  NavigationAction action;
  bool downloadable = false;
};

TEST(RouteNavigation, Table) {
  using V = NavigationVerdict;
  using A = NavigationAction;
  const NavigationContext click{true, false, false}, script{false, false, false}, redirect{false, true, false},
      new_window_click{true, false, true}, new_window_script{false, false, true};
  const Route cases[] = {
      {V::Allow, click, A::Load},
      {V::Allow, script, A::Load},
      {V::Refuse, click, A::Ignore},
      {V::HandOff, click, A::HandOff},
      // Nobody asked: only the main frame's leaves, whatever the scheme.
      {V::HandOff, script, A::BlockAndReportIfMainFrame},
      {V::HandOff, redirect, A::BlockAndReportIfMainFrame},
      {V::Allow, new_window_click, A::Load},
      {V::HandOff, new_window_click, A::HandOff},
      {V::Allow, new_window_script, A::Ignore},
      {V::HandOff, new_window_script, A::Ignore},
      {V::Refuse, new_window_click, A::Ignore},
      // Loaded over https by the main frame alone, whoever asked.
      {V::Upgrade, click, A::BlockAndReportIfMainFrame},
      {V::Upgrade, script, A::BlockAndReportIfMainFrame},
      {V::Upgrade, redirect, A::BlockAndReportIfMainFrame},
      // A new window the user asked for: the shell loads it here itself.
      {V::Upgrade, new_window_click, A::Ignore},
      {V::Upgrade, new_window_script, A::Ignore},
      // A file the service's page made or wrote out: only as a download,
      // and never in a new window.
      {V::Refuse, click, A::LoadOnlyAsDownload, true},
      {V::Refuse, script, A::LoadOnlyAsDownload, true},
      {V::Refuse, new_window_click, A::Ignore, true},
      {V::Refuse, new_window_script, A::Ignore, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(route_navigation(cases[i].verdict, cases[i].context, cases[i].downloadable), cases[i].action)
        << "case " << i;
}

TEST(RouteNavigation, WhatMayBeDownloadedWithoutBeingShown) {
  const ServiceOrigins service({"https://service.example", "https://www.service.example"});
  const std::pair<const char*, bool> cases[] = {
      {"data:text/plain,x", true},
      {"data:text/html,<script>x</script>", true},
      {"blob:https://service.example/0b5c", true},
      {"blob:https://www.service.example/0b5c", true},
      {"blob:https://other.example/0b5c", false},
      {"blob:https://service.example.other.example/0b5c", false},
      {"blob:null/0b5c", false},
      {"blob:data:x", false},
      {"about:blank", false},
      {"https://service.example/file.pdf", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& [address, downloadable] : cases)
    EXPECT_EQ(downloadable_without_showing(*url::Url::parse(address), service), downloadable) << address;
}

TEST(SecureForm, SchemeAndPortChangeAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://service.localhost/", "https://service.localhost/"},
      {"http://service.localhost:8080/a/b?c=d&e#f", "https://service.localhost/a/b?c=d&e#f"},
      {"http://service.localhost:80/?", "https://service.localhost/?"},
      {"http://user:pw@service.localhost/x", "https://user:pw@service.localhost/x"},
      {"http://user@service.localhost/x#", "https://user@service.localhost/x#"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(secure_form(*url::Url::parse(in)), out) << in;
}

TEST(ActionBudget, OnePerUserActionHalfASecondApartAndAFewUnasked) {
  using namespace std::chrono_literals;
  ActionBudget budget;
  const auto t0 = ActionBudget::Clock::time_point{} + 1000s;
  const struct {
    std::uint64_t action;
    int at_ms;
    bool allowed;
  } asked[] = {
      {1, 0, true},
      {1, 2000, false},  // the same click again, however late
      {2, 2000, true},
      {3, 2100, false},  // another action, too soon after the one before
      {3, 2600, true},   // the same one, once the half second is over
      {4, 3099, false},
      {4, 3100, true},
  };
  for (const auto& c : asked)
    EXPECT_EQ(budget.asked(c.action, t0 + std::chrono::milliseconds(c.at_ms)), c.allowed)
        << "action " << c.action << " at " << c.at_ms << " ms";

  // (seconds after t0, allowed?)
  const std::pair<int, bool> unasked[] = {{0, true},   {0, true},   {0, true},   {0, false},  {5, false},
                                          {10, true},  {11, false}, {20, true},  {20, false}, {100, true},
                                          {100, true}, {100, true}, {100, false}};
  for (auto [at, allowed] : unasked)
    EXPECT_EQ(budget.unasked(t0 + std::chrono::seconds(at)), allowed) << "at +" << at << " s";
}

}  // namespace
}  // namespace tessivo::shell
