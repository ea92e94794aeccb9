#include "shell/navigation.h"

namespace tessivo::shell {

NavigationAction route_navigation(NavigationVerdict verdict, const NavigationContext& context, bool web_address) {
  if (context.new_window && !context.user_gesture) return NavigationAction::Ignore;
  switch (verdict) {
    case NavigationVerdict::Allow:
      return NavigationAction::Load;
    case NavigationVerdict::Refuse:
      return NavigationAction::Ignore;
    case NavigationVerdict::HandOff:
      if (context.user_gesture || !web_address) return NavigationAction::HandOff;
      return NavigationAction::BlockAndHandOffIfMainFrame;
  }
  return NavigationAction::Ignore;
}

}  // namespace tessivo::shell
