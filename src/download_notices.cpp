/*
 * Sorts a burst of ended downloads into failures and arrivals, then builds at most one notice for
 * each group. A lone file gives its name as the body; several give their count in the title and
 * their joined names in the body.
 */
#include "src/download_notices.h"

#include "shell/files/translation.h"

namespace tessivo {

namespace {

std::string names(const std::vector<const shell::DownloadReport*>& reports) {
  std::string list;
  for (const auto* report : reports) list += (list.empty() ? "" : ", ") + report->name;
  return list;
}

}  // namespace

std::vector<DownloadNotice> download_notices(const std::vector<shell::DownloadReport>& reports) {
  // Pointers into `reports`, kept in its order, so `complete[0]` is the first arrival listed.
  std::vector<const shell::DownloadReport*> complete, failed;
  for (const auto& report : reports) (report.complete ? complete : failed).push_back(&report);
  std::vector<DownloadNotice> notices;
  if (failed.size() == 1)
    notices.push_back({shell::tr("Download failed"), failed[0]->name, {}, {}});
  else if (failed.size() > 1)
    notices.push_back({shell::tr("{0} downloads failed", {std::to_string(failed.size())}), names(failed), {}, {}});
  // Several arrivals share one path, the first one's, so they get no "open" button.
  if (complete.size() == 1)
    notices.push_back({shell::tr("Download complete"), complete[0]->name,
                       {{"open", shell::tr("Open")}, {"show", shell::tr("Show in Folder")}}, complete[0]->path});
  else if (complete.size() > 1)
    notices.push_back({shell::tr("{0} downloads complete", {std::to_string(complete.size())}), names(complete),
                       {{"show", shell::tr("Show in Folder")}}, complete[0]->path});
  return notices;
}

}  // namespace tessivo
