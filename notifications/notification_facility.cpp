#include "notifications/notification_facility.h"

#include "notifications/scripts.h"

namespace tessivo::notifications {

shell::PermissionSet default_permissions() {
  return {
      "notification",
      "default",
      {
          "allow-is-permission-granted",
          "allow-request-permission",
          "allow-notify",
          "allow-register-action-types",
          "allow-register-listener",
          "allow-remove-listener",
          "allow-cancel",
          "allow-get-pending",
          "allow-remove-active",
          "allow-get-active",
          "allow-check-permissions",
          "allow-show",
          "allow-batch",
          "allow-list-channels",
          "allow-delete-channel",
          "allow-create-channel",
          "allow-permission-state",
      },
  };
}

NotificationFacility::NotificationFacility(std::unique_ptr<NotificationDelivery> delivery)
    : delivery_(std::move(delivery)) {}
NotificationFacility::~NotificationFacility() = default;

Result<void> NotificationFacility::initialise(shell::AppHandle app) {
  app_ = std::move(app);
  return {};
}

std::string NotificationFacility::page_script() const {
  // The script's text is shared with other systems; here it is never Windows.
  std::string script(scripts::kNotificationPageScript);
  constexpr std::string_view placeholder = "__TEMPLATE_windows__";
  for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at))
    script.replace(at, placeholder.size(), "false");
  return script;
}

void NotificationFacility::invoke(shell::Invocation invocation) {
  const auto command = invocation.command();
  // The desktop never asks the user: notifications of this application are
  // always allowed.
  if (command == "request_permission") return invocation.resolve("granted");
  if (command == "is_permission_granted") return invocation.resolve(true);
  if (command == "notify") return notify(std::move(invocation));
  if (command == "register_action_types") return register_action_types(std::move(invocation));
  if (command == "remove_active") return remove_active(std::move(invocation));
  if (command == "register_listener") return register_listener(std::move(invocation));
  if (command == "remove_listener") return remove_listener(std::move(invocation));
  Facility::invoke(std::move(invocation));
}

void NotificationFacility::notify(shell::Invocation invocation) {
  auto argument = invocation.required("options");
  if (!argument) return invocation.reject(argument.error());
  auto options = decode_options(**argument);
  if (!options) return invocation.reject(invocation.bad_argument("options", options.error()));

  const auto& config = app_->config();
  DeliveryRequest request;
  request.identity = config.identity.identifier;
  request.title = truncate_utf8(options->title.value_or(config.identity.product_name), kMaxTitleBytes);
  request.body = truncate_utf8(options->body.value_or(""), kMaxBodyBytes);
  request.sound = options->sound;

  // Buttons and an answer only when the page listens for one.
  std::function<void(DeliveryResponse)> on_answer;
  if (registry_.has_listener(kActionPerformed)) {
    request.wait = true;
    if (options->action_type_id)
      if (const auto* type = registry_.action_type(*options->action_type_id))
        for (const auto& action : type->actions) {
          if (request.actions.size() == kMaxActions) break;
          request.actions.emplace_back(action.id, truncate_utf8(action.title, kMaxActionTitleBytes));
        }
    // Kept as text while the user has not answered: a fraction of the
    // memory the parsed form takes.
    on_answer = [this, written = encode_options(*options).dump()](DeliveryResponse response) {
      answered(written, response);
    };
  }
  // A click on any notification of the page's window brings that window
  // forward; raised while the window is behind others, it leaves a trace on
  // the task bar until the window is activated.
  if (auto window = app_->window(invocation.window_label())) window->request_attention();
  delivery_->deliver(std::move(request), std::move(on_answer), bring_forward(invocation.window_label()));
  invocation.resolve(nullptr);
}

std::function<void(std::string)> NotificationFacility::bring_forward(const std::string& window_label) const {
  return [app = *app_, window_label](std::string token) {
    if (auto w = app.window(window_label)) {
      w->restore();
      w->focus(token);
      // Without the desktop's token a Wayland desktop refuses the focus: the
      // window asks for the user's attention instead.
      if (token.empty()) w->request_attention();
    }
  };
}

void NotificationFacility::notify_for_program(std::string title, std::string body,
                                              std::vector<std::pair<std::string, std::string>> buttons,
                                              std::string window_label,
                                              std::function<void(const std::string& button)> chosen) {
  if (!app_) return;
  DeliveryRequest request;
  request.identity = app_->config().identity.identifier;
  request.title = truncate_utf8(std::move(title), kMaxTitleBytes);
  request.body = truncate_utf8(std::move(body), kMaxBodyBytes);
  request.actions = std::move(buttons);
  request.wait = !request.actions.empty();
  std::function<void(DeliveryResponse)> on_answer;
  if (chosen)
    on_answer = [chosen = std::move(chosen)](DeliveryResponse response) {
      if (response.kind == DeliveryResponse::Kind::Action) chosen(response.text);
    };
  delivery_->deliver(std::move(request), std::move(on_answer), bring_forward(window_label));
}

void NotificationFacility::answered(const std::string& notification, const DeliveryResponse& response) {
  std::string action_id;
  if (response.kind == DeliveryResponse::Kind::Click)
    action_id = "tap";
  else if (response.kind == DeliveryResponse::Kind::Action)
    action_id = response.text;
  else
    return;  // dismissed, gone or unanswered: no event
  const Json event = {{"actionId", action_id}, {"inputValue", nullptr}, {"notification", Json::parse(notification)}};
  for (const auto& channel : registry_.channels_for(kActionPerformed)) app_->emit(channel, event);
}

void NotificationFacility::register_action_types(shell::Invocation invocation) {
  auto argument = invocation.required("types");
  if (!argument) return invocation.reject(argument.error());
  // Every type is read before any is stored: one bad type stores nothing.
  auto types = decode_action_types(**argument);
  if (!types) return invocation.reject(invocation.bad_argument("types", types.error()));
  registry_.add_action_types(std::move(*types));
  invocation.resolve(nullptr);
}

void NotificationFacility::remove_active(shell::Invocation invocation) {
  // Checked, then nothing removed: the desktop's list is the user's.
  if (auto ok = validate_removals(invocation.optional("notifications")); !ok)
    return invocation.reject(invocation.bad_argument("notifications", ok.error()));
  invocation.resolve(nullptr);
}

void NotificationFacility::register_listener(shell::Invocation invocation) {
  auto event = invocation.text("event");
  if (!event) return invocation.reject(event.error());
  auto channel = invocation.channel("handler");
  if (!channel) return invocation.reject(channel.error());
  registry_.add_listener({*event, invocation.webview_label(), invocation.window_label(), *channel});
  invocation.resolve(nullptr);
}

void NotificationFacility::remove_listener(shell::Invocation invocation) {
  auto event = invocation.text("event");
  if (!event) return invocation.reject(event.error());
  auto id = invocation.required("channelId");
  if (!id) return invocation.reject(id.error());
  const auto& value = **id;
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 0xFFFFFFFFll)
    return invocation.reject(invocation.bad_argument("channelId", "expected a channel id (an integer from 0 to 4294967295)"));
  registry_.remove_listener(*event, static_cast<std::uint32_t>(value.get<std::int64_t>()));
  invocation.resolve(nullptr);
}

void NotificationFacility::page_replaced(std::string_view webview_label, std::string_view) {
  registry_.forget_webview(webview_label);
}

void NotificationFacility::window_destroyed(std::string_view window_label) { registry_.forget_window(window_label); }

}  // namespace tessivo::notifications
