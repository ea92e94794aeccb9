// Everything a page can send over the bridge, through the real path: the
// message decoder, the bridge with the program's built-in access table, and
// the notification facility behind it, with a desktop that answers every
// notification. Every byte of a bridge message may come from a hostile page.
//
// The input is up to kMaxMessages page messages separated by 0x00 (which
// the envelope and its JSON call cannot hold unescaped), so that a run can register a listener,
// raise a notification and then collect the events, in one web view.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/built_in.h"
#include "fuzz/check.h"
#include "notifications/delivery.h"
#include "notifications/notification_facility.h"
#include "shell/core/app.h"
#include "shell/bridge/message.h"
#include "shell/core/platform.h"
#include "shell/url/url.h"

namespace {

namespace shell = tessivo::shell;
namespace notifications = tessivo::notifications;
using shell::Json;
using tessivo::Result;
using tessivo::fuzz::require;

constexpr std::size_t kMaxMessages = 16;

class Window final : public shell::PlatformWindow {
 public:
  void restore() override {}
  void focus(std::string_view) override {}
  void request_attention() override {}
  void close() override {
    if (events.destroyed) events.destroyed();
  }
  void hide() override {}
  void show(bool) override {}
  void show_stand_in(const std::string&, const std::string&, const std::string&) override {}
  void reload() override {}
  void load(const std::string&) override {}
  shell::WindowEvents events;
};

// A platform without a window system: it keeps the one window's events so
// that the target can play the web view's part.
class Platform final : public shell::Platform {
 public:
  explicit Platform(std::shared_ptr<Window>& window) : window_(window) {}
  Result<void> start(const shell::AppConfig&, const std::vector<shell::Menu>&, shell::PlatformEvents) override {
    return {};
  }
  Result<std::shared_ptr<shell::PlatformWindow>> open_window(const shell::WindowOptions&,
                                                             shell::WindowEvents events) override {
    window_ = std::make_shared<Window>();
    window_->events = std::move(events);
    return std::shared_ptr<shell::PlatformWindow>(window_);
  }
  void open_uri(const std::string&) override {}
  std::string state_folder() override { return "/nonexistent"; }
  void show_in_folder(const std::string&) override {}
  std::unique_ptr<shell::PlatformTimer> start_timer(std::chrono::milliseconds, std::function<void()>) override {
    return nullptr;
  }
  void watch_network(std::function<void(bool)>) override {}
  void set_menu_bar(const std::vector<shell::Menu>&) override {}
  void start_again(const std::vector<std::string>&) override {}
  int run(std::function<void()> ready) override {
    ready();
    return 0;
  }
  void quit(int) override {}

 private:
  std::shared_ptr<Window>& window_;
};

// Keeps every notification's callbacks so that the target can answer them
// between messages, as the desktop would.
class Delivery final : public notifications::NotificationDelivery {
 public:
  struct Pending {
    notifications::DeliveryRequest request;
    std::function<void(std::string)> activated;
    std::function<void(const notifications::DeliveryEvent&)> events;
  };
  explicit Delivery(std::shared_ptr<std::vector<Pending>> pending) : pending_(std::move(pending)) {}
  notifications::DeliveryId show(notifications::DeliveryRequest request,
                                 std::function<void(const notifications::DeliveryEvent&)> events,
                                 std::function<void(std::string)> activated) override {
    require(!request.picture || request.picture->valid(), "a picture that reaches the desktop is within bounds");
    pending_->push_back({std::move(request), std::move(activated), std::move(events)});
    return pending_->size();
  }
  void close(notifications::DeliveryId) override {}

 private:
  std::shared_ptr<std::vector<Pending>> pending_;
};

// What goes back to a page is JSON text it parses; anything else would
// break the page's end of the bridge.
void check_reply(const std::string& reply) {
  const Json parsed = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
  require(!parsed.is_discarded(), "a reply is JSON");
  require(parsed.is_object() || parsed.is_array() || parsed.is_null(), "a reply is an answer, an event list or null");
  if (parsed.is_object()) {
    require(parsed.contains("id") && parsed.contains("ok"), "an answer carries its id and outcome");
    require(parsed["ok"].is_boolean(), "an answer's outcome is a boolean");
  }
}

void check_decoder(std::string_view text) {
  auto message = shell::decode_message(text);
  if (!message) return;
  if (auto* call = std::get_if<shell::InvokeMessage>(&*message)) {
    const std::string reply = shell::encode_reply(call->id, Result<Json, std::string>(call->args));
    const Json parsed = Json::parse(reply, nullptr, false);
    require(!parsed.is_discarded(), "an echoed reply is JSON");
    require(parsed["id"] == call->id, "a reply carries the call's id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = tessivo::fuzz::as_text(data, size);
  std::vector<std::string_view> messages;
  for (std::size_t start = 0; messages.size() < kMaxMessages;) {
    const std::size_t end = input.find('\0', start);
    messages.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (auto text : messages) check_decoder(text);

  // Resolving the configuration compiles patterns; once per process is
  // enough, since nothing changes it. Each input gets a fresh application,
  // so that no run depends on what an earlier one registered.
  static const shell::AppConfig config = tessivo::config::built_in();
  auto pending = std::make_shared<std::vector<Delivery::Pending>>();
  std::shared_ptr<Window> window;
  auto app = shell::AppBuilder(std::make_unique<Platform>(window))
                 .facility(std::make_unique<notifications::NotificationFacility>(std::make_unique<Delivery>(pending)))
                 .setup([](shell::App& a) -> Result<void> {
                   auto built = shell::WindowBuilder(a.handle(), "main",
                                                     *tessivo::url::Url::parse(config.deployment.service_origin))
                                    .build();
                   if (!built) return tessivo::Unexpected(built.error());
                   return {};
                 })
                 .build(config);
  require(app.has_value(), "the application builds");
  app->run();
  require(window != nullptr, "the application opened its window");

  std::size_t answered = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    window->events.bridge_message(messages[i], check_reply);
    // The desktop answers what was shown since: the first button, a click
    // or a dismissal in turn, then its close, and an activation.
    for (; answered < pending->size(); ++answered) {
      auto& shown = (*pending)[answered];
      using Event = notifications::DeliveryEvent;
      const std::string first = shown.request.actions.empty() ? std::string() : shown.request.actions.front().first;
      const Event answers[] = {{Event::Kind::Action, first}, {Event::Kind::Click}, {Event::Kind::Closed, {}, {}, 2, true}};
      if (shown.events)
        for (const Event& e : {Event{Event::Kind::Shown}, answers[(i + answered) % 3], Event{Event::Kind::Closed}})
          shown.events(e);
      if (shown.activated) shown.activated("token");
    }
  }
  window->events.page_replaced("https://service.example/");
  window->close();
  return 0;
}
