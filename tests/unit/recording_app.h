// An application built on the recording platform, for tests of the shell's
// core: facilities that log what reaches them, and one window "main".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/url/url.h"
#include "tests/unit/recording_platform.h"

namespace tessivo::shell {

class RecordingFacility : public Facility {
 public:
  RecordingFacility(Log& log, std::string name, bool fails = false, bool vetoes = false)
      : log_(log), name_(std::move(name)), fails_(fails), vetoes_(vetoes) {}
  std::string_view name() const override { return name_; }
  Result<void> initialise(AppHandle) override {
    log_.push_back("initialise " + name_);
    if (fails_) return fail("broken");
    return {};
  }
  std::string page_script() const override { return "/* " + name_ + " */"; }
  bool allows_navigation(const url::Url& address) override {
    log_.push_back(name_ + " asked about " + address.href());
    return !vetoes_;
  }
  void window_destroyed(std::string_view label) override { log_.push_back(name_ + " saw " + std::string(label) + " go"); }

 private:
  Log& log_;
  std::string name_;
  bool fails_;
  bool vetoes_;
};

inline AppConfig config() {
  AppConfig c;
  c.package.display_name = "Tessivo";
  return c;
}

// An application on a recording platform, run, with the window "main" on
// https://service.example/ as `window` sets it up, and `facilities`.
struct Built {
  Log log;
  RecordingPlatform* platform = nullptr;
  std::optional<App> app;
  WindowEvents& events() { return platform->last->events; }
};

inline void build(Built& b, std::function<void(WindowBuilder&)> window,
           std::vector<std::unique_ptr<Facility>> facilities = {}, AppConfig c = config()) {
  auto platform = std::make_unique<RecordingPlatform>(b.log);
  b.platform = platform.get();
  AppBuilder builder(std::move(platform));
  for (auto& f : facilities) builder.facility(std::move(f));
  auto app = builder
                 .setup([&window](App& a) -> Result<void> {
                   WindowBuilder main(a.handle(), "main", *url::Url::parse("https://service.example/"));
                   if (window) window(main);
                   auto built = main.build();
                   if (!built) return Unexpected(built.error());
                   return {};
                 })
                 .build(std::move(c));
  ASSERT_TRUE(app);
  b.app.emplace(std::move(*app));
  b.app->run();
}

}  // namespace tessivo::shell
