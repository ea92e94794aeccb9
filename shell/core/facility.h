// A facility adds one native capability to the shell (single instance,
// notifications, opening addresses…). Facilities are registered in order on
// the application builder; that order is the order in which they start.
#pragma once

#include <string>
#include <string_view>

#include "shell/bridge/invocation.h"
#include "shell/result.h"

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

class AppHandle;

class Facility {
 public:
  virtual ~Facility() = default;

  // The name pages use to reach its commands ("plugin:<name>|<command>").
  virtual std::string_view name() const = 0;

  // Runs once the toolkit is up and before the event loop, in registration
  // order; the first failure stops the application from being built.
  virtual Result<void> initialise(AppHandle app);

  // Answers a page's call of "plugin:<name>|<command>", which the access
  // table has already let through. Runs on the main thread and must not
  // block it: a slow command replies later. Without an answer of its own a
  // facility replies "Command <command> not found".
  virtual void invoke(Invocation invocation);

  // Script run in every page at document start, before the page's own.
  virtual std::string page_script() const { return {}; }

  // Asked after the window's own navigation hook allowed a navigation; a
  // single refusal cancels it.
  virtual bool allows_navigation(const url::Url& address);

  // A window hands `address` to the desktop (its navigation hook said so);
  // the first facility that takes it answers true. Without one, nothing
  // leaves.
  virtual bool hand_off(const url::Url& address);

  // A web view committed a new page, at `address`, in place of the old one;
  // state tied to the old page goes. A load that fails or is blocked before
  // it commits leaves the old page showing, and what it registered keeps
  // working.
  virtual void page_replaced(std::string_view webview_label, std::string_view address);

  // A window is gone for good.
  virtual void window_destroyed(std::string_view window_label);
};

}  // namespace tessivo::shell
