#include "src/main_window.h"

#include "shell/fatal.h"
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

  auto window = shell::WindowBuilder(handle, "main", service.origin)
                    .title("Tessivo")
                    .inner_size(1280.0, 840.0)
                    .min_inner_size(900.0, 600.0)
                    .on_navigation(NavigationPolicy(service.host))
                    .offline_fallback(true)
                    .remember_state(true)
                    .build();
  if (!window) return Unexpected(window.error());
  return {};
}

}  // namespace tessivo
