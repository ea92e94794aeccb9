/*
 * Sorts a failed load's GError into the shell's kinds by its domain first and its code second,
 * because GLib numbers codes separately in each domain and the same number can mean different
 * things in two of them.
 */
#include "shell/gtk/load_error.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace tessivo::shell::gtk {

LoadError classify_load_error(const GError* error) {
  if (!error) return LoadError::Other;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadError::Transport;
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadError::Cancelled;
      default:  // an unknown protocol, a missing file
        return LoadError::Other;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadError::Policy;
  if (error->domain == G_RESOLVER_ERROR) return LoadError::NameResolution;
  if (error->domain == G_TLS_ERROR) return LoadError::Tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return LoadError::Cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadError::ConnectionRefused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadError::TimedOut;
      // A GIO code not listed, such as an unreachable host, still counts as a network failure,
      // unlike an unlisted code of the engine's network domain, which becomes Other.
      default:
        return LoadError::OtherNetwork;
    }
  }
  return LoadError::Other;
}

}  // namespace tessivo::shell::gtk
