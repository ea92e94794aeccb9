// The entry point's helpers and the set-up hook's origin check.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include "src/main_window.h"
#include "src/start_up.h"

namespace tessivo {
namespace {

// Checks that the start-up helper runs a callable on another thread with a large stack and hands
// back its result, then how a service origin is parsed. A bad origin is an error value from the
// parser, but ends the process in the aborting variant.
TEST(StartUp, ConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
  auto result = build_on_large_stack([] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return std::pair{size, pthread_self()};
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->first, 8u * 1024 * 1024);
  EXPECT_FALSE(pthread_equal(result->second, pthread_self()));
}

struct OriginCase {
  const char* origin;
  bool ok;
  const char* host;
};

// The host comes out in normal form: APP.Tessivo.Example is lowered, and bücher.example becomes
// xn--bcher-kva.example, the same as its ASCII spelling.
TEST(ServiceOrigin, ParsesToTheHostTheNavigationPolicyCompares) {
  const OriginCase cases[] = {
      {"https://service.localhost", true, "service.localhost"},
      {"https://APP.Tessivo.Example/", true, "app.tessivo.example"},
      {"https://xn--bcher-kva.example", true, "xn--bcher-kva.example"},
      {"https://bücher.example", true, "xn--bcher-kva.example"},
      {"https://", false, ""},
      {"not an address", false, ""},
      {"https://exa mple.com", false, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_service_origin(c.origin);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.origin;
    if (parsed) {
      EXPECT_EQ(parsed->host, c.host) << c.origin;
      EXPECT_EQ(parsed->origin.path(), "/") << c.origin;
    } else {
      EXPECT_FALSE(parsed.error().message.empty()) << c.origin;
    }
  }
}

TEST(ServiceOriginDeathTest, AnOriginThatDoesNotParseStopsTheProgramWithItsMessage) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // bare fork, which matters once a process may have had other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(service_address_or_abort("https://exa mple.com"), testing::KilledBySignal(SIGABRT),
              "^adresse d'Tessivo invalide: .+\n$");
}

}  // namespace
}  // namespace tessivo
