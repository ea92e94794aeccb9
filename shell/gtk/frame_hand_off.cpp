#include "shell/gtk/frame_hand_off.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "shell/gtk/webkit_owned.h"
#include "shell/url/url_pattern.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

// A content rule that blocks documents at exactly `address`, compiled off
// the main thread; `done` gets it, or nullptr when it failed.
void compile_rule(WebKitUserContentFilterStore* store, const std::string& address, const std::string& id,
                  std::function<void(WebKitUserContentFilter*)> done) {
  nlohmann::json rules = nlohmann::json::array({{
      // The address and nothing else.
      {"trigger", {{"url-filter", "^" + url::escape_regexp_string(address) + "$"}, {"url-filter-is-case-sensitive", true},
                   {"resource-type", {"document"}}}},
      {"action", {{"type", "block"}}},
  }});
  const std::string text = rules.dump();
  Owned<GBytes> bytes(g_bytes_new(text.data(), text.size()));
  auto* job = new std::function<void(WebKitUserContentFilter*)>(std::move(done));
  webkit_user_content_filter_store_save(
      store, id.c_str(), bytes.get(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(WebKitUserContentFilter*)>> job(
            static_cast<std::function<void(WebKitUserContentFilter*)>*>(data));
        Owned<WebKitUserContentFilter> rule(
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr));
        (*job)(rule.get());
      },
      job);
}

}  // namespace

std::string FrameHandOff::rule_id(const std::string& address) {
  return "block-" + glib::take_string(g_compute_checksum_for_string(G_CHECKSUM_SHA256, address.c_str(), -1));
}

void FrameHandOff::block_then_use(WebKitPolicyDecision* decision, const char* uri) {
  if (!uri) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  std::string address(uri);
  auto held = glib::share(glib::ref(decision));
  auto let_through = [this, held, address] {
    pending_.push_back({address, g_get_monotonic_time() + 10 * G_USEC_PER_SEC});
    webkit_policy_decision_use(held.get());
  };
  const std::string id = rule_id(address);
  if (std::find(rules_.begin(), rules_.end(), id) != rules_.end()) return let_through();

  std::weak_ptr<bool> alive = alive_;
  compile_rule(store_, address, id, [this, alive, held, id, let_through](WebKitUserContentFilter* rule) {
    if (alive.expired()) return;
    if (!rule) {
      // Without the rule in place nothing may load; the hand-off is lost
      // rather than the page sent to an address that must not load here.
      webkit_policy_decision_ignore(held.get());
      return;
    }
    install(rule, id);
    let_through();
  });
}

void FrameHandOff::install(WebKitUserContentFilter* rule, const std::string& id) {
  if (std::find(rules_.begin(), rules_.end(), id) != rules_.end()) return;
  webkit_user_content_manager_add_filter(content_, rule);
  rules_.push_back(id);
  if (rules_.size() > kMaxRules) {
    webkit_user_content_manager_remove_filter_by_id(content_, rules_.front().c_str());
    rules_.erase(rules_.begin());
  }
}

bool FrameHandOff::take_pending(const char* uri) {
  const std::int64_t now = g_get_monotonic_time();
  std::erase_if(pending_, [now](const Pending& p) { return p.expires < now; });
  auto it = std::find_if(pending_.begin(), pending_.end(), [uri](const Pending& p) { return p.address == uri; });
  if (it == pending_.end()) return false;
  pending_.erase(it);
  return true;
}

}  // namespace tessivo::shell::gtk
