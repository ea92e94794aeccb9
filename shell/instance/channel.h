// The single-instance channel: a local stream socket in a folder only the
// user can use. The first launch listens on it; a later launch hands its
// working directory and arguments over and ends.
//
// Pure POSIX, with nothing else linked in: a second launch goes through this
// and exits within a few milliseconds, before any toolkit is loaded.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/instance/fd.h"
#include "shell/result.h"

namespace tessivo::shell::instance {

// A socket address holds at most this many bytes of path.
inline constexpr std::size_t kMaxSocketPath = 103;

// "com.norvane.tessivo" -> "com_norvane_tessivo_si.sock".
std::string socket_name(std::string_view identifier);

// The folder for the channel: $XDG_RUNTIME_DIR when it is set, owned by the
// user and private to them; otherwise /tmp/<program>-<uid>, made if missing
// and checked (a real folder, owned by the user, mode 0700) before use.
Result<std::string> channel_directory(std::string_view program, const char* runtime_dir, uid_t uid,
                                      std::string_view tmp = "/tmp");

// Is `path` a folder (not a link) owned by `uid` with mode 0700?
Result<void> check_private_directory(const std::string& path, uid_t uid);

// What start-up found.
struct Claim {
  enum class Role {
    SecondLaunch,  // the message went to the running instance; this process ends
    Running,       // this process listens on the channel
    Unprotected,   // the channel cannot be used; run without it
  };
  Role role = Role::Unprotected;
  int listen_fd = -1;      // Running: bound and listening
  std::string socket_path;
  std::string reason;      // Unprotected: why
};

// The whole start-up decision, serialised with other launches by a lock
// file beside the socket, held from the first connection attempt until the
// socket listens: of launches started together exactly one runs.
//   - connecting works: write the message, this is a second launch;
//   - the socket is missing or refuses (an instance that crashed left it):
//     remove it, bind, listen: this is the running instance;
//   - anything else (a path too long, no permission…): unprotected.
Claim claim(std::string_view identifier, std::string_view program, const std::string& message);

// The channel's lock, the one claim() takes, held by the caller until the
// descriptor goes: no launch of this identifier starts while it is held.
// `wait`: as patient as a launch is; otherwise only when it is free now.
// Invalid when it could not be had.
Fd hold_channel(std::string_view identifier, std::string_view program, bool wait);

// Whether an instance listens on the channel now.
bool channel_answers(std::string_view identifier, std::string_view program);

// The channel's socket and lock file go, for an identifier that is no more
// (a removed profile). Its lock's holder calls it: a launch that waited for
// that lock sees the file is gone, and takes a new one.
void remove_channel(std::string_view identifier, std::string_view program);

// The current working directory, or the empty text when it is unknown.
std::string current_directory();

}  // namespace tessivo::shell::instance
