// The single-instance listener on GLib's main loop. Each later launch
// connects, writes its message and closes; the listener reads every
// connection asynchronously, side by side, each within a size and a time
// limit, so that a client that connects and stays silent (or never stops
// writing) delays nobody: it is dropped, and later launches are served.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "shell/glib/callback.h"
#include "shell/glib/guard.h"
#include "shell/glib/owned.h"
#include "shell/glib/timeout.h"
#include "shell/gtk/single_instance.h"
#include "shell/instance/launch_message.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

// A launch message is a folder and a command line; nothing legitimate comes
// near this.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// A launch writes its message at once; a connection still open after this
// is dropped.
constexpr guint kDeadlineMs = 2000;
// Connections read at the same time; past this, new ones are closed at once.
constexpr std::size_t kMaxConnections = 16;

// The socket file goes with the process that listens on it.
std::string owned_socket_path;

class SingleInstanceFacility;

// One accepted connection, read to its end, its limit or its deadline.
class Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(SingleInstanceFacility& owner, Owned<GSocketConnection> connection)
      : owner_(owner), connection_(std::move(connection)), cancel_(g_cancellable_new()) {}

  void start();
  // The listener goes: the connection is closed and nobody is told.
  void abandon();

 private:
  void read_more();
  void finish(bool complete);
  void close();

  SingleInstanceFacility& owner_;
  Owned<GSocketConnection> connection_;
  Owned<GCancellable> cancel_;
  glib::Timeout deadline_;
  std::string received_;
  bool finished_ = false;
};

class SingleInstanceFacility final : public SingleInstance {
 public:
  SingleInstanceFacility(instance::Claim claim, SecondLaunchCallback callback)
      : claim_(std::move(claim)), callback_(std::move(callback)) {}
  ~SingleInstanceFacility() override { stop(); }

  void stop_listening() override {
    stop();
    if (!owned_socket_path.empty()) g_unlink(owned_socket_path.c_str());
  }

  std::string_view name() const override { return "single-instance"; }

  Result<void> initialise(AppHandle app) override {
    if (claim_.role != instance::Claim::Role::Running) return {};
    app_ = std::move(app);
    owned_socket_path = claim_.socket_path;
    std::atexit([] { g_unlink(owned_socket_path.c_str()); });

    Owned<GSocket> socket(g_socket_new_from_fd(claim_.listen_fd, nullptr));
    listener_.reset(g_socket_listener_new());
    if (!socket || !g_socket_listener_add_socket(listener_.get(), socket.get(), nullptr, nullptr)) {
      // The listener ends silently: this instance runs on, unreachable.
      listener_.reset();
      return {};
    }
    accept_next();
    return {};
  }

  // A reader is done: `message` holds what it read when it read a whole one.
  void done(const std::shared_ptr<Reader>& reader, std::optional<instance::LaunchMessage> message) {
    readers_.erase(reader);
    if (message && callback_ && app_) callback_(*app_, std::move(*message));
  }

 private:
  void stop() {
    if (listener_) g_socket_listener_close(listener_.get());
    listener_.reset();
    for (const auto& reader : std::exchange(readers_, {})) reader->abandon();
  }

  void accept_next() {
    g_socket_listener_accept_async(
        listener_.get(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          glib::guarded([&] {
            auto* self = static_cast<SingleInstanceFacility*>(data);
            Owned<GError> error;
            Owned<GSocketConnection> connection(
                g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, glib::out(error)));
            // A closed listener ends listening; a failed accept is ignored.
            if (!connection && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED)) return;
            self->accept_next();
            if (connection) self->serve(std::move(connection));
          });
        },
        this);
  }

  void serve(Owned<GSocketConnection> connection) {
    // Only the user's own launches may bring the window forward.
    Owned<GCredentials> peer(g_socket_get_credentials(g_socket_connection_get_socket(connection.get()), nullptr));
    const bool same_user = peer && g_credentials_get_unix_user(peer.get(), nullptr) == ::getuid();
    if (!same_user || readers_.size() >= kMaxConnections) {
      g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
      return;
    }
    auto reader = std::make_shared<Reader>(*this, std::move(connection));
    readers_.insert(reader);
    reader->start();
  }

  instance::Claim claim_;
  SecondLaunchCallback callback_;
  std::optional<AppHandle> app_;
  Owned<GSocketListener> listener_;
  std::set<std::shared_ptr<Reader>> readers_;
};

void Reader::start() {
  if (finished_ || deadline_.waiting()) return;
  deadline_.start(kDeadlineMs, [this] { finish(false); });
  read_more();
}

void Reader::read_more() {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_.get()));
  // The callback holds the reader until the read ends, even after it was
  // dropped (the read is then cancelled).
  using Kept = std::shared_ptr<Reader>;
  g_input_stream_read_bytes_async(
      in, 64 * 1024, G_PRIORITY_DEFAULT, cancel_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto keep = glib::take<Kept>(data);
        glib::guarded([&] {
          Reader& self = **keep;
          Owned<GBytes> bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr));
          if (self.finished_) return;
          if (!bytes) return self.finish(false);  // a failed read drops the connection
          gsize size = 0;
          const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
          if (size == 0) return self.finish(true);
          if (self.received_.size() + size > kMaxMessageBytes) return self.finish(false);
          self.received_.append(chunk, size);
          self.read_more();
        });
      },
      glib::hold(Kept(shared_from_this())));
}

void Reader::close() {
  finished_ = true;
  deadline_.stop();
  g_cancellable_cancel(cancel_.get());
  g_io_stream_close(G_IO_STREAM(connection_.get()), nullptr, nullptr);
}

void Reader::abandon() {
  if (!finished_) close();
}

void Reader::finish(bool complete) {
  if (finished_) return;
  close();
  std::optional<instance::LaunchMessage> message;
  if (complete) message = instance::decode(received_);
  received_.clear();
  owner_.done(shared_from_this(), std::move(message));
}

}  // namespace

std::unique_ptr<SingleInstance> make_single_instance_facility(instance::Claim claim, SecondLaunchCallback callback) {
  return std::make_unique<SingleInstanceFacility>(std::move(claim), std::move(callback));
}

}  // namespace tessivo::shell::gtk
