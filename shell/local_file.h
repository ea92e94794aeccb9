// Reading the small files the program keeps or ships for itself (its window
// state, its catalogues). Whatever sits at their place is read as something
// anyone could have put there: it must never block the start, redirect it or
// make it read without end.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace tessivo::shell
