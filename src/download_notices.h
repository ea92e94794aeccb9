// What the desktop is told of downloads that ended together: one
// notification for the failures, one for the files that arrived, with a way
// to the file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/core/platform.h"

namespace tessivo {

struct DownloadNotice {
  std::string title;
  std::string body;
  // (id, label): "open" opens `path` in its default application, "show"
  // shows it in its folder.
  std::vector<std::pair<std::string, std::string>> buttons;
  std::string path;  // the first file that arrived
};

// In the user's language: the failures first, then the files that arrived;
// nothing for an empty burst.
std::vector<DownloadNotice> download_notices(const std::vector<shell::DownloadReport>& reports);

}  // namespace tessivo
