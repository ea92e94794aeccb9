// The program's decisions, one call at a time: the access check, the
// navigation policy (parse included), the notification options codec, the
// built-in page lookup, the launch message.
#include <benchmark/benchmark.h>

#include "config/built_in.h"
#include "notifications/options.h"
#include "notifications/page_notification.h"
#include "shell/bridge/access.h"
#include "shell/bridge/message.h"
#include "shell/instance/launch_message.h"
#include "shell/core/own_scheme.h"
#include "shell/url/url.h"
#include "src/navigation_policy.h"

namespace tessivo {
namespace {

const shell::AppConfig& config() {
  static const shell::AppConfig c = config::built_in();
  return c;
}

void AccessCheck(benchmark::State& state) {
  const auto& table = *config().access;
  const auto service = *url::Url::parse("https://service.localhost/inbox/42?tab=unread#top");
  const auto other = *url::Url::parse("https://other.localhost/inbox");
  const shell::Caller callers[] = {
      {"main", "main", false, &service},  // allowed, third row
      {"main", "main", false, &other},    // refused after every row
      {"main", "main", true, nullptr},    // local, first row
  };
  const char* keys[] = {"plugin:notification|notify", "plugin:notification|is_permission_granted",
                        "plugin:opener|open_url"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::is_allowed(table, keys[i % 3], callers[i % 3]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AccessCheck);

void NavigationDecision(benchmark::State& state) {
  const NavigationPolicy policy("service.localhost");
  const char* addresses[] = {
      "https://service.localhost/",
      "https://service.localhost/app/messages/1234?filter=unread&sort=date#m-98",
      "https://www.example.org/articles/2026/12/une-page?utm_source=tessivo",
      "mailto:support@tessivo.example?subject=Bonjour",
      "https://service.localhost/api/google/connect?state=abc123&redirect=%2Fhome",
      "about:blank",
  };
  std::size_t i = 0;
  for (auto _ : state) {
    auto address = url::Url::parse(addresses[i % std::size(addresses)]);
    benchmark::DoNotOptimize(policy.decide(*address));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NavigationDecision);

const char* kOptions = R"({"id":12,"title":"Réunion à 10 h","body":"Salle 3, avec l'équipe produit.",
  "actionTypeId":"invite","sound":"NSUserNotificationDefaultSoundName","extra":{"thread":"t-981","unread":3},
  "schedule":{"at":{"date":"2026-12-17T09:30:00.000Z","repeating":false,"allowWhileIdle":false}}})";

void OptionsDecode(benchmark::State& state) {
  const auto json = notifications::Json::parse(kOptions);
  for (auto _ : state) benchmark::DoNotOptimize(notifications::decode_options(json));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OptionsDecode);

void OptionsEncode(benchmark::State& state) {
  const auto options = *notifications::decode_options(notifications::Json::parse(kOptions));
  for (auto _ : state) benchmark::DoNotOptimize(notifications::encode_options(options).dump());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OptionsEncode);

void BridgeMessageDecode(benchmark::State& state) {
  const std::string message =
      shell::encode_invoke("1-2-3-4", "https://service.localhost/inbox", "https://service.localhost",
                           R"({"id":7,"cmd":"plugin:notification|notify","args":{"options":{"title":"Bonjour"}}})");
  for (auto _ : state) benchmark::DoNotOptimize(shell::decode_message(message));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BridgeMessageDecode);

// A page's notification with a picture it has not shown before: 128 × 128
// RGBA in base64 inside the call, the heaviest message a page sends.
std::string picture_call() {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data;
  for (std::size_t i = 0; i < 128 * 128 * 4 / 3 * 4 + 4; ++i) data += digits[(i * 7919) % 64];
  data.resize(((128 * 128 * 4 + 2) / 3) * 4 - 2);
  data += "==";
  return R"({"id":7,"cmd":"plugin:notification|show","args":{"options":{"title":"Léa","body":"",)"
         R"("tag":"","silent":false,"requireInteraction":false,"renotify":false,)"
         R"("picture":{"key":3,"width":128,"height":128,"data":")" + data + R"("}},"handler":"__CHANNEL__:9"}})";
}

void PictureCallDecode(benchmark::State& state) {
  const std::string message =
      shell::encode_invoke("1-2-3-4", "https://service.localhost/inbox", "https://service.localhost", picture_call());
  for (auto _ : state) {
    auto decoded = shell::decode_message(message);
    const auto& call = std::get<shell::InvokeMessage>(*decoded);
    benchmark::DoNotOptimize(notifications::decode_page_notification(call.args["options"]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(PictureCallDecode);

void OfflinePageLookup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(shell::serve_own_page(config(), "/"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OfflinePageLookup);

void LaunchMessageRoundTrip(benchmark::State& state) {
  const std::vector<std::string> arguments = {"/usr/bin/tessivo", "--something", "ünïcode"};
  for (auto _ : state) benchmark::DoNotOptimize(shell::instance::decode(shell::instance::encode("/home/léa", arguments)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LaunchMessageRoundTrip);

}  // namespace
}  // namespace tessivo
