// The records pages exchange with the notification facility, decoded
// strictly and written back in one canonical form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace tessivo::notifications {

using Json = nlohmann::json;

// When a notification is due. Validated and echoed back; on this desktop a
// notification is always shown at once.
struct ScheduleAt {
  std::string date;  // ISO 8601
  bool repeating = false;
  bool allow_while_idle = false;
};
struct ScheduleInterval {
  std::map<std::string, std::int64_t> interval;  // year, month, day, weekday, hour, minute, second
  bool allow_while_idle = false;
};
struct ScheduleEvery {
  std::string interval;  // year, month, twoWeeks, week, day, hour, minute, second
  std::int64_t count = 0;
  bool allow_while_idle = false;
};
using NotificationSchedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct NotificationAttachment {
  std::string id;
  std::string url;  // an absolute address, as the page wrote it
};

struct NotificationOptions {
  std::int32_t id = 0;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<NotificationSchedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<NotificationAttachment> attachments;
  Json extra = Json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
  std::optional<std::int64_t> when;
  bool uses_chronometer = false;
  bool chronometer_count_down = false;
};

struct NotificationAction {
  std::string id;
  std::string title;
  bool requires_authentication = false;
  bool foreground = false;
  bool destructive = false;
  bool input = false;
  std::optional<std::string> input_button_title;
  std::optional<std::string> input_placeholder;
};

struct NotificationActionType {
  std::string id;
  std::vector<NotificationAction> actions;
  std::optional<std::string> hidden_previews_body_placeholder;
  bool custom_dismiss_action = false;
  bool allow_in_car_play = false;
  bool hidden_previews_show_title = false;
  bool hidden_previews_show_subtitle = false;
};

// A decoder's account of what does not fit, e.g. `key "silent": expected a
// boolean, found null`.
using Decoded = Result<NotificationOptions, std::string>;

// What a value is, as a decoder's account says it: "null", "a string",
// "a list", "a number with a fraction"…
std::string kind_of(const Json& value);

// Absent keys take their defaults ("id" a fresh random value from
// `random_id` when absent); unknown keys are ignored; a key of the wrong
// type fails the whole record. Text-or-null keys take null as absent;
// boolean and list keys do not.
Decoded decode_options(const Json& value, std::int32_t (*random_id)() = nullptr);

// All 23 keys, absent values as null, keys in ascending byte order at every
// level (the JSON object type keeps them so).
Json encode_options(const NotificationOptions& options);

Result<std::vector<NotificationActionType>, std::string> decode_action_types(const Json& value);

// "notifications" of remove_active: absent or null, or a list of objects
// with an integer "id", or of one-integer lists.
Result<void, std::string> validate_removals(const Json* value);

std::int32_t random_notification_id();

}  // namespace tessivo::notifications
