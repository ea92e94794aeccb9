// Handing an address over only when it is the main frame's.
//
// The engine does not say which frame a navigation is for until it loads, so
// such an address is first blocked for documents by a content rule, and then
// let through: no request leaves, an embedded frame stays empty, and only a
// blocked main frame is reported (as a policy error in load-failed), which
// hands the address over.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/glib/owned.h"

namespace tessivo::shell::gtk {

class FrameHandOff {
 public:
  // `store` keeps the compiled rules (shared by the windows, owned by the
  // platform); `content` is the web view's, where the rules are installed.
  FrameHandOff(WebKitUserContentFilterStore* store, WebKitUserContentManager* content)
      : store_(store), content_(content) {}

  // Blocks `uri` for documents, then lets the navigation through.
  void block_then_use(WebKitPolicyDecision* decision, const char* uri);

  // A load of `uri` failed on a policy error: true when it was a main-frame
  // navigation let through by block_then_use(), which is then handed over.
  bool take_pending(const char* uri);

  // The id of the content rule that blocks exactly `address`.
  static std::string rule_id(const std::string& address);

 private:
  struct Pending {
    std::string address;
    std::int64_t expires;  // monotonic, µs
  };
  // Each rule costs a little on every load; past this many the oldest go.
  // They only ever block addresses the policy refuses anyway.
  static constexpr std::size_t kMaxRules = 32;

  void install(WebKitUserContentFilter* rule, const std::string& id);

  WebKitUserContentFilterStore* store_;
  WebKitUserContentManager* content_;
  std::vector<Pending> pending_;
  std::vector<std::string> rules_;  // ids of the rules installed, oldest first
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessivo::shell::gtk
