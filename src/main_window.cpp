#include "src/main_window.h"

#include "notifications/notification_facility.h"
#include "shell/fatal.h"
#include "shell/translation.h"
#include "src/navigation_policy.h"

namespace tessivo {

Result<ServiceAddress> parse_service_origin(std::string_view origin) {
  auto parsed = url::Url::parse(origin);
  if (!parsed) return fail(parsed.error().reason);
  std::string host(parsed->host().value_or(""));
  return ServiceAddress{std::move(*parsed), std::move(host)};
}

ServiceAddress service_address_or_abort(std::string_view origin) {
  auto service = parse_service_origin(origin);
  if (!service) shell::fatal("adresse d'Tessivo invalide", service.error().message);
  return std::move(*service);
}

Result<void> open_main_window(shell::App& app) {
  auto handle = app.handle();
  auto service = service_address_or_abort(handle.config().deployment.service_origin);

  // Downloads that end say so on the desktop, one notification for those
  // that ended together, with a way to the file.
  auto downloaded = [handle](const std::vector<shell::DownloadReport>& reports) {
    auto* notifications = dynamic_cast<notifications::NotificationFacility*>(handle.facility("notification"));
    if (!notifications) return;
    std::vector<const shell::DownloadReport*> complete, failed;
    for (const auto& report : reports) (report.complete ? complete : failed).push_back(&report);
    auto names = [](const std::vector<const shell::DownloadReport*>& some) {
      std::string list;
      for (const auto* report : some) list += (list.empty() ? "" : ", ") + report->name;
      return list;
    };
    if (failed.size() == 1)
      notifications->notify_for_program(shell::tr("Download failed"), failed[0]->name, {}, "main", nullptr);
    else if (failed.size() > 1)
      notifications->notify_for_program(shell::tr("{0} downloads failed", {std::to_string(failed.size())}),
                                        names(failed), {}, "main", nullptr);
    if (complete.empty()) return;
    const std::string path = complete.front()->path;
    auto chosen = [handle, path](const std::string& button) {
      if (button == "open")
        handle.open_with_default_application(shell::file_uri(path));
      else
        handle.show_in_folder(path);
    };
    if (complete.size() == 1)
      notifications->notify_for_program(shell::tr("Download complete"), complete[0]->name,
                                        {{"open", shell::tr("Open")}, {"show", shell::tr("Show in Folder")}}, "main",
                                        std::move(chosen));
    else
      notifications->notify_for_program(shell::tr("{0} downloads complete", {std::to_string(complete.size())}),
                                        names(complete), {{"show", shell::tr("Show in Folder")}}, "main",
                                        std::move(chosen));
  };

  auto window = shell::WindowBuilder(handle, "main", service.origin)
                    .title("Tessivo")
                    .inner_size(1280.0, 840.0)
                    .min_inner_size(900.0, 600.0)
                    .on_navigation(NavigationPolicy(service.host))
                    .offline_fallback(true)
                    .remember_state(true)
                    .on_download(std::move(downloaded))
                    .build();
  if (!window) return Unexpected(window.error());
  return {};
}

}  // namespace tessivo
