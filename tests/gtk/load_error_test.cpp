// Which of the engine's load errors count as the network failing (the
// offline page answers them) and which leave the page as it was.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "shell/glib/owned.h"
#include "shell/gtk/load_error.h"

namespace tessivo::shell::gtk {
namespace {

// Each row builds a GError from a domain and a code, has it classified, and passes the resulting
// kind on to the network question. Resolver, TLS, connection and transport errors count as the
// network failing; cancellations, policy refusals and everything under Other do not. The domain
// alone does not settle it: WEBKIT_NETWORK_ERROR yields Transport, Cancelled or Other depending on
// the code, and G_IO_ERROR_CANCELLED lands on the same kind as the engine's own cancellation.
TEST(LoadError, WhatCountsAsTheNetworkFailing) {
  const struct {
    const char* what;
    // Codes are unique only within their domain, so a row needs both. The domain macros call
    // functions that return a quark registered at run time, which keeps this table from being a
    // compile-time constant.
    GQuark domain;
    int code;
    LoadError kind;
    bool network;
  } cases[] = {
      {"the name does not resolve", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadError::NameResolution, true},
      {"the resolver fails for now", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadError::NameResolution,
       true},
      {"nothing listens", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadError::ConnectionRefused, true},
      {"no answer in time", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadError::TimedOut, true},
      {"no route to the host", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadError::OtherNetwork, true},
      {"the connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, LoadError::OtherNetwork, true},
      {"the TLS handshake fails", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, LoadError::Tls, true},
      {"a bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadError::Tls, true},
      {"the engine's transport error", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadError::Transport,
       true},
      {"the engine's network failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadError::Transport, true},
      {"cancelled by the engine", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadError::Cancelled, false},
      {"cancelled on the way", G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadError::Cancelled, false},
      {"a scheme the engine cannot load", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadError::Other,
       false},
      {"a missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, LoadError::Other, false},
      {"a navigation refused by policy", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       LoadError::Policy, false},
      {"a content rule blocked it", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
       LoadError::Policy, false},
      {"something else entirely", G_FILE_ERROR, G_FILE_ERROR_NOENT, LoadError::Other, false},
  };
  for (const auto& c : cases) {
    // The message is the row's label, not the text a library would write, so the expected kind has
    // to come from the domain and code.
    glib::Owned<GError> error(g_error_new_literal(c.domain, c.code, c.what));
    const LoadError kind = classify_load_error(error.get());
    EXPECT_EQ(kind, c.kind) << c.what;
    // This asks about the kind just computed, not the expected one, so the two functions are
    // tested as a chain and a wrong kind can fail both checks of a row.
    EXPECT_EQ(is_network_failure(kind), c.network) << c.what;
  }
}

}  // namespace
}  // namespace tessivo::shell::gtk
