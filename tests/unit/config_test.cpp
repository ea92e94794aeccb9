// The values built into the program.
#include <gtest/gtest.h>

#include "config/built_in.h"
#include "shell/policy/semver.h"

namespace tessivo {
namespace {

TEST(BuiltInConfig, Identity) {
  const auto c = config::built_in();
  EXPECT_EQ(c.identity.product_name, "Tessivo");
  EXPECT_EQ(c.identity.version, "0.6.0");
  EXPECT_EQ(c.identity.identifier, "com.norvane.tessivo");
}

TEST(BuiltInConfig, PackageMetadata) {
  const auto p = config::built_in().package;
  EXPECT_EQ(p.display_name, "Tessivo");
  EXPECT_EQ(p.version, (shell::SemVer{0, 6, 0, "", ""}));
  EXPECT_EQ(p.version.to_string(), "0.6.0");
}

TEST(BuiltInConfig, WindowIconIsDecodedPixelsNotThePngFile) {
  const auto icon = config::built_in().window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  // A PNG file would start with its signature; raw pixels do not.
  EXPECT_FALSE(icon.pixels[0] == 0x89 && icon.pixels[1] == 'P' && icon.pixels[2] == 'N' && icon.pixels[3] == 'G');
  // The artwork's corners are transparent and its middle is opaque.
  EXPECT_EQ(icon.pixels[3], 0);
  EXPECT_EQ(icon.pixels[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(BuiltInConfig, ApplicationSettings) {
  const auto a = config::built_in().app;
  EXPECT_TRUE(a.windows.empty());  // the set-up hook opens the one window
  EXPECT_TRUE(a.inject_global_api);
}

// The shell adds nothing to the pages it serves itself: no content security
// policy and no header of its own.
TEST(BuiltInConfig, PageSecurityStaysNeutral) {
  const auto c = config::built_in();
  EXPECT_FALSE(c.security.content_security_policy.has_value());
  EXPECT_TRUE(c.security.extra_response_headers.empty());
}

TEST(BuiltInConfig, TestBuildTargetsTheFakeServiceAndTrustsItsCertificate) {
  const auto d = config::built_in().deployment;
  EXPECT_EQ(d.service_origin, "https://service.localhost");
  EXPECT_EQ(d.secondary_service_origin, "https://secondary.localhost");
  ASSERT_TRUE(d.test_tls_certificate_pem.has_value());
  EXPECT_NE(d.test_tls_certificate_pem->find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

struct SemVerCase {
  const char* text;
  bool ok;
  shell::SemVer value;
};

TEST(SemVer, Parses) {
  const SemVerCase cases[] = {
      {"0.6.0", true, {0, 6, 0, "", ""}},
      {"1.2.3-alpha.1+build.5", true, {1, 2, 3, "alpha.1", "build.5"}},
      {"10.20.30-rc-1", true, {10, 20, 30, "rc-1", ""}},
      {"1.0.0+0017", true, {1, 0, 0, "", "0017"}},  // build identifiers may have leading zeros
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.2.3-01", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-a..b", false, {}},
      {"1.2.3+", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3-é", false, {}},
      {"18446744073709551616.0.0", false, {}},
  };
  for (const auto& c : cases) {
    auto v = shell::SemVer::parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.value) << c.text;
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
}

}  // namespace
}  // namespace tessivo
