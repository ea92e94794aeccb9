// Acting on an address only when it is the main frame's (handing it over,
// loading it over https).
//
// The engine does not say which frame a navigation is for until it loads, so
// such an address is first blocked for documents by a content rule, and then
// let through: no request leaves, an embedded frame stays empty, and only a
// blocked main frame is reported (as a policy error in load-failed).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

class FrameHandOff {
 public:
  // `store` gives where the compiled rules are kept (shared by the windows,
  // owned by the platform, made when the first rule is); `content` is the
  // web view's, where the rules are installed.
  // `unblockable` gets an address whose rule could not be made: it was not
  // let through, in whatever frame it was for.
  FrameHandOff(std::function<WebKitUserContentFilterStore*()> store, WebKitUserContentManager* content,
               std::function<void(const std::string&)> unblockable)
      : store_(std::move(store)), content_(content), unblockable_(std::move(unblockable)) {}

  // Blocks `uri` for documents, then lets the navigation through.
  // `main_frame_redirect`: the navigation is a server's redirect of the
  // main frame's load under way (the engine has already moved the view's
  // address to it); an embedded frame's redirect is not one.
  void block_then_use(WebKitPolicyDecision* decision, const char* uri, bool main_frame_redirect);

  // The main frame's load of `uri` failed: the address it was blocked at
  // when the failure was one of the navigations block_then_use() let
  // through, each at most once. A blocked redirect fails under the address
  // the chain started from, so a policy failure that matches no address
  // stands for the newest blocked redirect of the main frame's own; an
  // embedded frame's never does.
  std::optional<std::string> take_pending(const char* uri, bool policy_error);

 private:
  struct Pending {
    std::string address;
    bool main_frame_redirect;
    std::int64_t expires;  // monotonic, µs
  };
  // Each rule costs a little on every load, and is a file in the store
  // until the program ends: there are this many slots, reused oldest first.
  // Rules only ever block addresses the policy refuses anyway.
  static constexpr std::size_t kMaxRules = 32;
  // Navigations let through and not yet seen to fail, newest kept.
  static constexpr std::size_t kMaxPending = 64;

  std::function<WebKitUserContentFilterStore*()> store_;
  WebKitUserContentManager* content_;
  std::function<void(const std::string&)> unblockable_;
  std::vector<Pending> pending_;
  std::vector<std::string> slots_ = std::vector<std::string>(kMaxRules);  // the address each slot blocks
  std::size_t next_slot_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessivo::shell::gtk
