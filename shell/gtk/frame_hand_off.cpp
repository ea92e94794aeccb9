#include "shell/gtk/frame_hand_off.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/glib/callback.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/url/url_pattern.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

// A content rule that blocks documents at exactly `address`, compiled off
// the main thread; `done` gets it, or nullptr when it failed.
void compile_rule(WebKitUserContentFilterStore* store, const std::string& address, const std::string& id,
                  std::function<void(WebKitUserContentFilter*)> done) {
  // The address and nothing else; a request carries no fragment.
  const std::string requested = address.substr(0, address.find('#'));
  nlohmann::json rules = nlohmann::json::array({{
      {"trigger", {{"url-filter", "^" + url::escape_regexp_string(requested) + "$"}, {"url-filter-is-case-sensitive", true},
                   {"resource-type", {"document"}}}},
      {"action", {{"type", "block"}}},
  }});
  const std::string text = rules.dump();
  Owned<GBytes> bytes(g_bytes_new(text.data(), text.size()));
  using Job = std::function<void(WebKitUserContentFilter*)>;
  webkit_user_content_filter_store_save(
      store, id.c_str(), bytes.get(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto job = glib::take<Job>(data);
        Owned<WebKitUserContentFilter> rule(
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr));
        (*job)(rule.get());
      },
      glib::hold(Job(std::move(done))));
}

}  // namespace

void FrameHandOff::block_then_use(WebKitPolicyDecision* decision, const char* uri, bool main_frame_redirect) {
  if (!uri) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  std::string address(uri);
  auto held = glib::share(glib::ref(decision));
  auto let_through = [this, held, address, main_frame_redirect] {
    pending_.push_back({address, main_frame_redirect, g_get_monotonic_time() + 10 * G_USEC_PER_SEC});
    if (pending_.size() > kMaxPending) pending_.erase(pending_.begin());
    webkit_policy_decision_use(held.get());
  };
  // Other schemes load nothing in any frame: a main frame's attempt fails
  // by itself.
  if (!address.starts_with("http:") && !address.starts_with("https:")) return let_through();
  if (std::find(slots_.begin(), slots_.end(), address) != slots_.end()) return let_through();

  // The slot's rule is replaced, in the store and in the web view.
  const std::size_t slot = next_slot_++ % kMaxRules;
  const std::string id = "block-" + std::to_string(slot);
  if (!slots_[slot].empty()) webkit_user_content_manager_remove_filter_by_id(content_, id.c_str());
  slots_[slot].clear();
  std::weak_ptr<bool> alive = alive_;
  compile_rule(store_(), address, id, [this, alive, held, slot, address, let_through](WebKitUserContentFilter* rule) {
    if (alive.expired()) return;
    if (!rule) {
      // Without the rule in place nothing may load here; the address is
      // handed over rather than lost.
      webkit_policy_decision_ignore(held.get());
      if (unblockable_) unblockable_(address);
      return;
    }
    webkit_user_content_manager_add_filter(content_, rule);
    slots_[slot] = address;
    let_through();
  });
}

std::optional<std::string> FrameHandOff::take_pending(const char* uri, bool policy_error) {
  const std::int64_t now = g_get_monotonic_time();
  std::erase_if(pending_, [now](const Pending& p) { return p.expires < now; });
  auto it = std::find_if(pending_.begin(), pending_.end(), [uri](const Pending& p) { return p.address == uri; });
  if (it == pending_.end() && policy_error) {
    auto newest = std::find_if(pending_.rbegin(), pending_.rend(), [](const Pending& p) { return p.main_frame_redirect; });
    if (newest != pending_.rend()) it = std::prev(newest.base());
  }
  if (it == pending_.end()) return std::nullopt;
  std::string address = std::move(it->address);
  pending_.erase(it);
  return address;
}

}  // namespace tessivo::shell::gtk
