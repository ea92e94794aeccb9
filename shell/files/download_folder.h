// Where downloads are written, so that nothing in the Download folder can
// turn a download into a write elsewhere. Anyone may have put anything in
// that folder, links included (an archive unpacked there, another program).
// So a download is written inside a folder of our own in it (hidden, the
// user's, 0700, checked like any private folder), in a fresh folder of its
// own that the engine alone writes to, and when it is complete it is moved
// into the Download folder under a name that nothing holds, without ever
// following a link there. Staying inside the Download folder keeps the
// final move on one file system, where it cannot fail half done.
//
// Plain POSIX: every call on the folders goes through their descriptors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/instance/fd.h"
#include "shell/result.h"

namespace tessivo::shell {

// The folder of our own inside the Download folder.
inline constexpr std::string_view kStagingFolderName = ".tessivo-downloads";

// One download's place while it is under way.
struct StagedDownload {
  std::string folder;  // its own folder's name, in the staging folder
  std::string name;    // the file's name in it
  std::string path;    // the file's whole path, for the engine to create
};

class DownloadFolder {
 public:
  // `path`: the user's Download folder (it may itself be a link the user
  // made: only what is inside it is never followed). The staging folder is
  // made, or replaced when something else holds its name, or tightened to
  // 0700; it must be the user's own.
  static Result<DownloadFolder> open(const std::string& path, uid_t uid);

  const std::string& path() const { return path_; }

  // A fresh folder for one download, named after this process so that
  // clear_leftovers() tells it from what an earlier run left. `name` must
  // be a plain file name.
  Result<StagedDownload> stage(std::string_view name);

  // Moves the complete file into the Download folder under the first free
  // name (free_file_name: a name that holds anything, a link included, is
  // taken), without execute permission, and removes its staging folder.
  // Returns the name it got. On failure the staged file is removed.
  Result<std::string> deliver(const StagedDownload& staged);

  // Removes whatever the engine left of a download that did not complete.
  void discard(const StagedDownload& staged);

  // Bytes free for unprivileged use on the folder's file system.
  std::optional<std::uint64_t> free_bytes() const;

  // Removes what earlier runs left in the staging folder (a download cut
  // short by the program's end); what this process, or another running
  // one (another profile's), staged stays.
  void clear_leftovers();

  // Whether the staging folder opened is still there: someone may have
  // deleted it, and nothing can be staged in a deleted folder. Opening the
  // Download folder again makes a new one.
  bool staging_exists() const;

  // Removes the staging folder when it is empty and still the one opened,
  // so that nothing of the program's stays in the Download folder between
  // downloads. The folder is not to be staged in afterwards.
  void remove_staging_if_empty();

 private:
  DownloadFolder(std::string path, instance::Fd folder, instance::Fd staging)
      : path_(std::move(path)), folder_(std::move(folder)), staging_(std::move(staging)) {}

  std::string path_;
  instance::Fd folder_;
  instance::Fd staging_;
};

// Moves the file `from` of the folder `from_dir` to the name `to` in
// `to_dir`, never replacing anything: a file, a folder or a link (dangling
// or not) at `to` makes it fail with EEXIST, and leaves both as they were.
// 0 when moved, else the error number.
int move_without_replacing(int from_dir, const std::string& from, int to_dir, const std::string& to);

}  // namespace tessivo::shell
