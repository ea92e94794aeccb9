// The program's folders under the user's: the user's alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace tessivo::shell {

// `path` as a folder only its owner can enter (0700), made with its parents
// when missing; an existing one loses what others could do in it.
Result<void> make_private_folder(const std::string& path);

// `path` and its parents, made (0700) where they are missing; those that
// exist are left as they are.
Result<void> make_missing_folders(const std::string& path);

// `base`/`inside` the same way as make_private_folder(), where `base` is followed wherever it leads
// (the user may keep the program's folder on another disk) but no folder
// of `inside` is: a link planted at one is refused, and what it points to
// is left alone. `inside` is relative, without "." or ".." parts.
Result<void> make_private_folder_below(const std::string& base, std::string_view inside);

// The names in the open folder `folder`, "." and ".." left out; nothing
// when it cannot be read.
std::vector<std::string> names_in_folder(int folder);

// Removes `name` in the open folder `dir` without following any link: a
// folder with everything under it, a link or a file by itself (a link goes,
// not what it points to). A folder left without its owner's access is
// still emptied; below `max_depth` folders nothing is looked into, so that
// no tree can exhaust the stack. True when nothing of it is left.
bool remove_tree_at(int dir, const std::string& name, int max_depth);

}  // namespace tessivo::shell
