#include "notifications/notification_facility.h"

#include "notifications/freedesktop_mapping.h"
#include "notifications/scripts.h"
#include "shell/files/translation.h"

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
          "allow-close",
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
  if (command == "show") return show(std::move(invocation));
  if (command == "close") return close(std::move(invocation));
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

  DeliveryRequest request = this->request(options->title, options->body.value_or(""));
  request.sound = options->sound;

  // Buttons and an answer only when the page listens for one.
  std::function<void(DeliveryResponse)> on_answer;
  if (registry_.has_listener(kActionPerformed)) {
    request.wait = true;
    // The first action that takes a typed reply is answered with one.
    std::optional<NotificationAction> reply_action;
    if (options->action_type_id)
      if (const auto* type = registry_.action_type(*options->action_type_id))
        for (const auto& action : type->actions) {
          if (request.actions.size() == kMaxActions) break;
          if (action.input && !reply_action) {
            reply_action = action;
            request.reply = DeliveryReply{request.actions.size(),
                                          truncate_utf8(action.input_placeholder.value_or(""), kMaxActionTitleBytes),
                                          truncate_utf8(action.input_button_title.value_or(shell::tr("Send")),
                                                        kMaxActionTitleBytes)};
          }
          request.actions.emplace_back(action.id, truncate_utf8(action.title, kMaxActionTitleBytes));
        }
    // Kept as text while the user has not answered: a fraction of the
    // memory the parsed form takes.
    on_answer = [this, written = encode_options(*options).dump(), reply_action,
                 prompt = shell::ReplyPrompt{request.title, request.body,
                                             request.reply ? request.reply->placeholder : std::string(),
                                             request.reply ? request.reply->submit : std::string()},
                 window_label = invocation.window_label()](DeliveryResponse response) {
      if (response.kind == DeliveryResponse::Kind::Reply && reply_action)
        return answered(written, response, reply_action->id, response.text);
      // A desktop without typed replies showed the action as a button: the
      // text is asked for in the window, which has come forward.
      if (response.kind == DeliveryResponse::Kind::Action && reply_action && response.text == reply_action->id) {
        auto window = app_->window(window_label);
        if (!window) return;
        return window->ask_for_reply(prompt, [this, written, id = reply_action->id](std::optional<std::string> text) {
          if (auto reply = text ? reply_text(*text) : std::nullopt)
            answered(written, {DeliveryResponse::Kind::Reply, *reply}, id, *reply);
        });
      }
      answered(written, response);
    };
  }
  call_attention(invocation.window_label());
  delivery_->deliver(std::move(request), std::move(on_answer), bring_forward(invocation.window_label()));
  invocation.resolve(nullptr);
}

void NotificationFacility::show(shell::Invocation invocation) {
  auto argument = invocation.required("options");
  if (!argument) return invocation.reject(argument.error());
  auto options = decode_page_notification(**argument);
  if (!options) return invocation.reject(invocation.bad_argument("options", options.error()));
  auto channel = invocation.channel("handler");
  if (!channel) return invocation.reject(channel.error());
  if (options->picture_key) {
    if (options->picture) {
      pictures_.keep(invocation.webview_label(), invocation.page(), *options->picture_key, *options->picture);
    } else if (const auto* kept = pictures_.find(invocation.webview_label(), invocation.page(), *options->picture_key)) {
      options->picture = *kept;
    } else {
      return invocation.reject(std::string(kPictureNotKept));
    }
  }

  DeliveryRequest request = this->request(options->title, options->body);
  request.silent = options->silent;
  request.persistent = options->require_interaction;
  request.picture = std::move(options->picture);
  // A tag of a notification still open (of the same origin) replaces it;
  // the replacement alerts again only when the page asks (renotify).
  std::string tag_key;
  bool replaces = false;
  if (!options->tag.empty()) {
    tag_key = invocation.origin() + '\n' + options->tag;
    replaces = tags_.contains(tag_key);
    request.replaces = tag_key;
    if (replaces && !options->renotify) request.silent = true;
  }
  const bool alert = !request.silent || options->renotify;

  std::weak_ptr<bool> alive = alive_;
  auto id = std::make_shared<DeliveryId>(0);
  auto events = [this, alive, channel = *channel, tag_key, id](const DeliveryEvent& event) {
    if (alive.expired()) return;
    const char* type = nullptr;
    switch (event.kind) {
      case DeliveryEvent::Kind::Shown: type = "show"; break;
      case DeliveryEvent::Kind::Failed: type = "error"; break;
      case DeliveryEvent::Kind::Click: type = "click"; break;
      case DeliveryEvent::Kind::Closed: type = "close"; break;
      case DeliveryEvent::Kind::Action:
      case DeliveryEvent::Kind::Reply: return;
    }
    const bool last = event.kind == DeliveryEvent::Kind::Failed || event.kind == DeliveryEvent::Kind::Closed;
    if (last && !tag_key.empty())
      if (auto it = tags_.find(tag_key); it != tags_.end() && it->second == *id) tags_.erase(it);
    // Dropped by the bridge once the page that made it is gone.
    app_->emit(channel, Json{{"type", type}});
  };
  if (alert) call_attention(invocation.window_label());
  *id = delivery_->show(std::move(request), std::move(events), bring_forward(invocation.window_label()));
  if (!tag_key.empty()) tags_[tag_key] = *id;
  invocation.resolve(static_cast<std::uint64_t>(*id));
}

void NotificationFacility::close(shell::Invocation invocation) {
  auto id = invocation.required("id");
  if (!id) return invocation.reject(id.error());
  if (!(*id)->is_number_unsigned()) return invocation.reject(invocation.bad_argument("id", "a notification's number"));
  delivery_->close((*id)->get<DeliveryId>());
  invocation.resolve(nullptr);
}

void NotificationFacility::call_attention(const std::string& window_label) const {
  // A click on any notification of the page's window brings that window
  // forward; raised while the window is behind others, it leaves a trace on
  // the task bar until the window is activated. Not while the desktop asks
  // for quiet: it files the notification, and that is all.
  if (delivery_->quiet()) return;
  if (auto window = app_->window(window_label)) window->request_attention();
}

DeliveryRequest NotificationFacility::request(std::optional<std::string> title, std::string body) const {
  const auto& identity = app_->config().identity;
  DeliveryRequest request;
  request.identity = identity.identifier;
  request.app_name = identity.product_name;
  request.title = truncate_utf8(std::move(title).value_or(identity.product_name), kMaxTitleBytes);
  request.body = truncate_utf8(std::move(body), kMaxBodyBytes);
  return request;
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
  DeliveryRequest request = this->request(std::move(title), std::move(body));
  request.actions = std::move(buttons);
  request.wait = !request.actions.empty();
  std::function<void(DeliveryResponse)> on_answer;
  if (chosen)
    on_answer = [chosen = std::move(chosen)](DeliveryResponse response) {
      if (response.kind == DeliveryResponse::Kind::Action) chosen(response.text);
    };
  delivery_->deliver(std::move(request), std::move(on_answer), bring_forward(window_label));
}

void NotificationFacility::answered(const std::string& notification, const DeliveryResponse& response,
                                    std::string_view reply_action, const std::optional<std::string>& input) {
  std::string action_id;
  if (response.kind == DeliveryResponse::Kind::Click)
    action_id = "tap";
  else if (response.kind == DeliveryResponse::Kind::Action)
    action_id = response.text;
  else if (response.kind == DeliveryResponse::Kind::Reply && input)
    action_id = reply_action;
  else
    return;  // dismissed, gone or unanswered: no event
  const Json event = {{"actionId", action_id},
                      {"inputValue", input ? Json(*input) : Json(nullptr)},
                      {"notification", Json::parse(notification)}};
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
  pictures_.forget_webview(webview_label);
  // A page is up: the desktop's notification service is worth knowing now
  // (whether it asks for quiet, what it can show), not at start.
  if (!prepared_) {
    prepared_ = true;
    delivery_->prepare();
  }
}

void NotificationFacility::window_destroyed(std::string_view window_label) {
  registry_.forget_window(window_label);
  // One window, one web view: both carry the window's label.
  pictures_.forget_webview(window_label);
}

}  // namespace tessivo::notifications
