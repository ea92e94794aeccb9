// The native end of the script bridge: every call from a page is checked
// against the access table, then handed on to whatever carries calls out
// (the shell's facilities; the bridge knows none of them); events for a
// page's callback channels wait here until that page asks for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/access.h"
#include "shell/bridge/invocation.h"
#include "shell/bridge/message.h"

namespace tessivo::shell {

class Bridge {
 public:
  using Reply = std::function<void(std::string)>;
  // Carries out a call that the access table let through.
  using Dispatch = std::function<void(Invocation)>;

  // Pages served by `local_scheme` (the shell's own page scheme) are local
  // pages for the access check.
  Bridge(std::shared_ptr<const CommandAccessTable> table, std::string local_scheme, Dispatch dispatch);

  // A message from the page shown in a web view. `reply` answers it, at
  // once or later. A call that does not decode is answered with an error
  // when its id can be read; anything else that does not decode is dropped.
  void receive(std::string_view window_label, std::string_view webview_label, std::string_view text, Reply reply);

  // Sends an event to a page's channel. Dropped when that page is gone.
  void emit(const Channel& channel, Json payload);

  // The web view shows another page: events for the old one are dropped.
  void page_replaced(std::string_view webview_label);
  void webview_destroyed(std::string_view webview_label);

 private:
  struct PageLink {
    std::string page;       // the page that listens now
    Reply waiting;          // its open listen request, if any
    std::vector<std::pair<std::uint32_t, Json>> queued;
  };

  void invoke(std::string_view window_label, std::string_view webview_label, InvokeMessage message, Reply reply);
  void listen(std::string_view webview_label, std::string page, Reply reply);
  static void flush(PageLink& link);

  std::shared_ptr<const CommandAccessTable> table_;
  std::string local_scheme_;
  Dispatch dispatch_;
  std::map<std::string, PageLink, std::less<>> links_;
};

}  // namespace tessivo::shell
