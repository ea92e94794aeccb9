// Which addresses stay in the window, which leave for the user's default
// applications and which go nowhere: the navigation policy's answers, case
// by case, on the service host "service.localhost".
#include <gtest/gtest.h>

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
