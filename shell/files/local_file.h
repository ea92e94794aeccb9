// Reading the small files the program keeps or ships for itself (its window
// state, its catalogues). Whatever sits at their place is read as something
// anyone could have put there: it must never block the start, redirect it or
// make it read without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tessivo::shell {

enum class LinkAtPath {
  Followed,  // a file installed with the program may be a link
  Refused,   // a file the program writes itself never is
};

// The bytes of the regular file at `path`, when it holds at most `limit` of
// them. A FIFO, a device or a folder at its place fails at once, without
// waiting for a writer.
Result<std::string> read_local_file(const std::string& path, std::size_t limit, LinkAtPath link);
// The same for `path` relative to the open folder `folder`.
Result<std::string> read_local_file_at(int folder, const std::string& path, std::size_t limit, LinkAtPath link);

// Writes all of `text` to the open file `fd`, however many calls it takes;
// false when one fails.
bool write_all(int fd, std::string_view text);

enum class FolderAccess {
  Private,  // the program's own folder: its owner's alone, made so if it was not
  AsItIs,   // a folder the user shares with other programs (their applications,
            // their autostart): made private when missing, left as it is otherwise
};

// Writes `folder`/`file_name` whole or not at all (a temporary file renamed
// over the name), making `folder` (and its parents, private) when missing;
// a link at the name is replaced, never followed.
Result<void> write_local_file(const std::string& folder, const std::string& file_name, std::string_view contents,
                              FolderAccess access = FolderAccess::Private);

}  // namespace tessivo::shell
