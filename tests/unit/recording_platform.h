// A platform that records what the shell asks of it, for tests of the
// shell's logic without a window system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace tessivo::shell {

using Log = std::vector<std::string>;

class RecordingWindow : public PlatformWindow {
 public:
  void restore() override {}
  void focus(std::string_view token) override { focused.push_back(std::string(token)); }
  std::vector<std::string> focused;
  void close() override { events.destroyed(); }
  WindowEvents events;
};

class RecordingPlatform : public Platform {
 public:
  explicit RecordingPlatform(Log& log, bool start_fails = false) : log_(log), start_fails_(start_fails) {}
  Result<void> start(const AppConfig&, const std::vector<Menu>& menu) override {
    log_.push_back("platform start, menu of " + std::to_string(menu.size()));
    if (start_fails_) return fail("cannot open display");
    return {};
  }
  Result<std::shared_ptr<PlatformWindow>> open_window(const WindowSpec& spec, WindowEvents events) override {
    log_.push_back("window " + spec.label + " " + spec.url + " \"" + spec.title + "\" " +
                   std::to_string(int(spec.inner_size.width)) + "x" + std::to_string(int(spec.inner_size.height)));
    auto window = std::make_shared<RecordingWindow>();
    window->events = std::move(events);
    last = window;
    return std::shared_ptr<PlatformWindow>(window);
  }
  int run(std::function<void()> ready) override {
    log_.push_back("run");
    ready();
    return status_;
  }
  void open_uri(const std::string& uri) override { log_.push_back("open " + uri); }
  void quit(int status) override {
    log_.push_back("quit " + std::to_string(status));
    status_ = status;
  }
  std::shared_ptr<RecordingWindow> last;

 private:
  Log& log_;
  bool start_fails_;
  int status_ = -1;
};

}  // namespace tessivo::shell
