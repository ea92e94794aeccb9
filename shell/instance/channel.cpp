/*
 * Decides whether a launch is the running instance or a second one, using a Unix socket and a lock
 * file beside it. claim() takes the lock, then tries to connect: if something answers, it sends
 * the message and reports a second launch, otherwise it replaces the socket and listens itself.
 * When the channel cannot be set up, it reports an unprotected launch with the reason.
 * hold_channel(), channel_answers() and remove_channel() work on the same two paths, which
 * channel_paths() derives from the identifier and the program.
 */
#include "shell/instance/channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "shell/instance/fd.h"

namespace tessivo::shell::instance {
namespace {

std::string system_error(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A send may take only part of the data, so the loop goes on from what was accepted. MSG_NOSIGNAL
// turns a peer that has gone into an error here, where a SIGPIPE would end the process.
bool write_all(int fd, const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the lock, but not forever: an instance stuck while starting
// must not stop the user from starting another.
bool lock_with_patience(int fd) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    timespec pause{0, 10'000'000};  // 10 ms, five seconds in all
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

struct ChannelPaths {
  std::string socket;
  std::string lock;
};

// Where the channel of `identifier` is; nothing when it cannot be.
std::optional<ChannelPaths> channel_paths(std::string_view identifier, std::string_view program,
                                          std::string* why = nullptr) {
  auto directory = channel_directory(program, ::getenv("XDG_RUNTIME_DIR"), ::getuid());
  if (!directory) {
    if (why) *why = directory.error().message;
    return std::nullopt;
  }
  ChannelPaths paths{*directory + "/" + socket_name(identifier), {}};
  // socket_address() copies the path without checking its length and relies on this refusal.
  if (paths.socket.size() > kMaxSocketPath) {
    if (why) *why = paths.socket + " is longer than a socket address allows";
    return std::nullopt;
  }
  paths.lock = paths.socket;
  // Swaps the last four letters, so "app_si.sock" gets "app_si.lock"; this needs socket_name() to
  // keep its "sock" ending.
  paths.lock.replace(paths.lock.size() - 4, 4, "lock");
  return paths;
}

// The lock file at `path`, locked. A lock taken on a file its holder
// removed meanwhile (remove_channel()) locks nothing: taken again on the
// file now there.
Fd lock_file(const std::string& path, bool wait) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    Fd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return lock;
    const bool locked = wait ? lock_with_patience(lock.get()) : ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
    // With `wait`, a descriptor whose lock was not obtained is still returned, open but unlocked;
    // the caller must test it, as hold_channel() does. Without `wait`, the result is empty.
    if (!locked) return wait ? std::move(lock) : Fd();
    struct stat held {}, now {};
    // Same inode and device means the path still names the file that was locked. Otherwise another
    // process could lock the new file at that path while this one holds the old.
    if (::fstat(lock.get(), &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev)
      return lock;
  }
  return Fd();
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

Claim unprotected(std::string reason) {
  Claim c;
  c.role = Claim::Role::Unprotected;
  c.reason = std::move(reason);
  return c;
}

}  // namespace

// For example, "org.example.my-app" becomes "org_example_my_app_si.sock".
std::string socket_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name)
    if (c == '.' || c == '-') c = '_';
  return name + "_si.sock";
}

Result<void> check_private_directory(const std::string& path, uid_t uid) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link is refused as not being a folder, even if its
  // target would pass.
  if (::lstat(path.c_str(), &info) != 0) return fail(system_error(path.c_str(), errno));
  if (!S_ISDIR(info.st_mode)) return fail(path + " is not a folder");
  if (info.st_uid != uid) return fail(path + " belongs to another user");
  if ((info.st_mode & 0777) != 0700) return fail(path + " is open to other users");
  return {};
}

Result<std::string> channel_directory(std::string_view program, const char* runtime_dir, uid_t uid,
                                      std::string_view tmp) {
  // A runtime folder that is unset, relative or fails the check is passed over without an error.
  // The fallback for program "app" and user 1000 under "/tmp" is "/tmp/app-1000".
  if (runtime_dir && runtime_dir[0] == '/') {
    if (auto ok = check_private_directory(runtime_dir, uid)) return std::string(runtime_dir);
  }
  std::string path = std::string(tmp) + "/" + std::string(program) + "-" + std::to_string(uid);
  // A folder that already exists is accepted here, since the check below decides whether its owner
  // and mode will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error(path.c_str(), errno));
  if (auto ok = check_private_directory(path, uid); !ok) return Unexpected(ok.error());
  return path;
}

std::string current_directory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it is doubled and tried again; any other failure
    // gives an empty string.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

Fd hold_channel(std::string_view identifier, std::string_view program, bool wait) {
  const auto paths = channel_paths(identifier, program);
  if (!paths) return Fd();
  Fd lock = lock_file(paths->lock, wait);
  // Patience that ran out holds nothing.
  if (lock && wait && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return Fd();
  return lock;
}

bool channel_answers(std::string_view identifier, std::string_view program) {
  const auto paths = channel_paths(identifier, program);
  if (!paths) return false;
  const sockaddr_un address = socket_address(paths->socket);
  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Connects without sending anything, so the listener sees a connection with no message.
  return client && ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void remove_channel(std::string_view identifier, std::string_view program) {
  const auto paths = channel_paths(identifier, program);
  if (!paths) return;
  ::unlink(paths->socket.c_str());
  ::unlink(paths->lock.c_str());
}

Claim claim(std::string_view identifier, std::string_view program, const std::string& message) {
  std::string why;
  const auto paths = channel_paths(identifier, program, &why);
  if (!paths) return unprotected(why);
  const std::string& path = paths->socket;
  // Without the lock the launch still works; only simultaneous launches are
  // no longer told apart.
  const Fd lock = lock_file(paths->lock, true);

  const sockaddr_un address = socket_address(path);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);

  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.get() < 0) return unprotected(system_error("socket", errno));
  int error = 0;
  if (::connect(client.get(), raw, sizeof address) == 0) {
    if (write_all(client.get(), message)) {
      Claim c;
      c.role = Claim::Role::SecondLaunch;
      c.socket_path = path;
      return c;
    }
    error = errno;
  } else {
    error = errno;
  }
  // ENOENT means no socket file, ECONNREFUSED one that nobody listens on. Only these two let the
  // path be replaced; after any other error, a failed send included, it may belong to a live
  // instance and is left alone.
  if (error != ENOENT && error != ECONNREFUSED) return unprotected(system_error(path.c_str(), error));

  // Nothing listens: whatever is at the path is left from an instance that ended.
  ::unlink(path.c_str());
  Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (server.get() < 0) return unprotected(system_error("socket", errno));
  if (::bind(server.get(), raw, sizeof address) != 0 || ::listen(server.get(), SOMAXCONN) != 0) {
    // The listener ends silently; this instance runs without it.
    return unprotected(system_error(path.c_str(), errno));
  }
  Claim c;
  c.role = Claim::Role::Running;
  // Released from its Fd so that it stays open after the return; the caller now owns the
  // descriptor.
  c.listen_fd = server.release();
  c.socket_path = path;
  return c;
}

}  // namespace tessivo::shell::instance
