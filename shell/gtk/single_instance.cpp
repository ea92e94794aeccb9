// The single-instance listener on GLib's main loop: one connection at a
// time, in the order they were accepted, read asynchronously to the end.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/glib/owned.h"
#include "shell/gtk/single_instance.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell::gtk {
namespace {

// The socket file goes with the process that listens on it.
std::string owned_socket_path;

class SingleInstanceFacility final : public Facility {
 public:
  SingleInstanceFacility(instance::Claim claim, SecondLaunchCallback callback)
      : claim_(std::move(claim)), callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  Result<void> initialise(AppHandle app) override {
    if (claim_.role != instance::Claim::Role::Running) return {};
    app_ = std::move(app);
    owned_socket_path = claim_.socket_path;
    std::atexit([] { g_unlink(owned_socket_path.c_str()); });

    glib::Owned<GSocket> socket(g_socket_new_from_fd(claim_.listen_fd, nullptr));
    listener_.reset(g_socket_listener_new());
    if (!socket || !g_socket_listener_add_socket(listener_.get(), socket.get(), nullptr, nullptr)) {
      // The listener ends silently: this instance runs on, unreachable.
      listener_.reset();
      return {};
    }
    accept_next();
    return {};
  }

 private:
  void accept_next() {
    g_socket_listener_accept_async(
        listener_.get(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<SingleInstanceFacility*>(data);
          glib::Owned<GError> error;
          glib::Owned<GSocketConnection> connection(
              g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, glib::out(error)));
          if (!connection) {
            // A failed accept is ignored; a closed listener ends listening.
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED)) self->accept_next();
            return;
          }
          self->serve(std::move(connection));
        },
        this);
  }

  void serve(glib::Owned<GSocketConnection> connection) {
    connection_ = std::move(connection);
    received_.clear();
    // Only the user's own launches may bring the window forward.
    glib::Owned<GCredentials> peer(
        g_socket_get_credentials(g_socket_connection_get_socket(connection_.get()), nullptr));
    const bool same_user = peer && g_credentials_get_unix_user(peer.get(), nullptr) == ::getuid();
    if (!same_user) return done();
    read_more();
  }

  void read_more() {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
    g_input_stream_read_bytes_async(
        in, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<SingleInstanceFacility*>(data);
          glib::Owned<GBytes> bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr));
          if (!bytes) return self->done();  // a failed read drops the connection
          gsize size = 0;
          const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
          self->received_.append(chunk ? chunk : "", size);
          if (size > 0) return self->read_more();
          self->deliver();
        },
        this);
  }

  void deliver() {
    auto message = instance::decode(received_);
    received_.clear();
    done();
    if (message && callback_) callback_(*app_, std::move(message->arguments), std::move(message->working_directory));
  }

  void done() {
    if (connection_) g_io_stream_close(G_IO_STREAM(connection_.get()), nullptr, nullptr);
    connection_.reset();
    accept_next();
  }

  instance::Claim claim_;
  SecondLaunchCallback callback_;
  std::optional<AppHandle> app_;
  glib::Owned<GSocketListener> listener_;
  glib::Owned<GSocketConnection> connection_;
  std::string received_;
};

}  // namespace

std::unique_ptr<Facility> make_single_instance_facility(instance::Claim claim, SecondLaunchCallback callback) {
  return std::make_unique<SingleInstanceFacility>(std::move(claim), std::move(callback));
}

}  // namespace tessivo::shell::gtk
