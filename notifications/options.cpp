/*
 * Decodes the JSON a page sends about notifications into typed records, and encodes the options
 * back into JSON. The decoders wrap each JSON object in Fields, which looks keys up and carries
 * the prefix saying where in the input an error lies. The inner helpers report a misfit by
 * throwing DecodeError; decode_options, decode_action_types and validate_removals catch it at
 * their edge and return its message as the error of their Result, so a caller gets either full
 * success or one message. Calls share no state except the random generator, which each thread has
 * for itself.
 */
#include "notifications/options.h"

#include <array>
#include <limits>
#include <random>

#include "notifications/json_fields.h"
#include "shell/url/url.h"

namespace tessivo::notifications {
namespace {

using json_fields::DecodeError;
using json_fields::Fields;
using json_fields::type_error;

// The limits are kept as 64-bit values, so a number is checked at full width and decode_options
// narrows it to 32 bits only afterwards.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// True when two ASCII digits stand at `at` and their value lies from low to high, both included.
// The length is tested first, so callers may pass a position at or past the end and get false.
// With 0 to 23, "09" gives 9 and passes, while "24" fails.
bool two_digits(std::string_view s, std::size_t at, int low, int high) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return v >= low && v <= high;
}

// ISO 8601 date, optionally with time and zone: what Date#toJSON() writes
// ("2026-12-17T09:30:00.000Z") and its usual shorter forms.
bool is_iso_8601(std::string_view s) {
  // The index i moves past each part as it is accepted, and the text may end after the date, the
  // minutes, the seconds or the fraction. In "2026-12-17T09:30:00.000Z" it stands at 10 on the T,
  // 16 after the minutes, 19 after the seconds and 23 after the fraction, where Z has to be the
  // last character.
  std::size_t i = 0;
  for (; i < 4; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  // The size test has to come before s[4] and s[7] are read; the loop above has only proved that
  // four characters exist.
  if (s.size() < 10 || s[4] != '-' || !two_digits(s, 5, 1, 12) || s[7] != '-' || !two_digits(s, 8, 1, 31))
    return false;
  i = 10;
  if (i == s.size()) return true;
  if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return false;
  // The hour check proves the text only up to i + 2, so the colon at i + 3 needs its own bounds
  // test.
  if (!two_digits(s, i + 1, 0, 23) || i + 3 >= s.size() || s[i + 3] != ':' || !two_digits(s, i + 4, 0, 59))
    return false;
  i += 6;
  if (i < s.size() && s[i] == ':') {
    // Seconds run to 60, not 59, which admits a leap second.
    if (!two_digits(s, i + 1, 0, 60)) return false;
    i += 3;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      std::size_t digits = 0;
      for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
      if (digits == 0) return false;
    }
  }
  if (i == s.size()) return true;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) return true;
  if (s[i] != '+' && s[i] != '-') return false;
  // A numeric zone is exactly six characters, as in "+01:00"; "+01" and "+0100" are refused.
  return s.size() == i + 6 && two_digits(s, i + 1, 0, 23) && s[i + 3] == ':' && two_digits(s, i + 4, 0, 59);
}

NotificationSchedule decode_schedule(const Json& value, const std::string& where) {
  Fields f(value, where);
  const Json* at = f.find("at");
  const Json* interval = f.find("interval");
  const Json* every = f.find("every");
  // Each comparison adds 0 or 1, so the sum is the number of forms present, and both none and two
  // are refused. The last branch below relies on this when it dereferences `every` without a test.
  if ((at != nullptr) + (interval != nullptr) + (every != nullptr) != 1)
    throw DecodeError{where + "expected exactly one of \"at\", \"interval\" and \"every\""};
  if (at) {
    Fields a(*at, f.where("at"));
    ScheduleAt s{a.text("date"), a.boolean("repeating"), a.boolean("allowWhileIdle")};
    if (!is_iso_8601(s.date)) throw DecodeError{a.where("date") + "expected an ISO 8601 date"};
    return s;
  }
  if (interval) {
    Fields i(*interval, f.where("interval"));
    ScheduleInterval s;
    const Json* parts = i.find("interval");
    if (!parts) throw DecodeError{i.where("interval") + "missing"};
    Fields p(*parts, i.where("interval"));
    // A unit that is absent stays out of the map instead of becoming zero: {"hour": 2} gives a
    // single entry. Keys outside this list are not looked at.
    for (const char* unit : {"year", "month", "day", "weekday", "hour", "minute", "second"})
      if (p.find(unit)) s.interval[unit] = p.integer(unit, kInt32Min, kInt32Max, "an integer");
    s.allow_while_idle = i.boolean("allowWhileIdle");
    return s;
  }
  Fields e(*every, f.where("every"));
  static constexpr std::array<std::string_view, 8> units = {"year", "month", "twoWeeks", "week",
                                                             "day",  "hour",  "minute",   "second"};
  // The 0 holds the place of the count, which is read after the unit has been checked; an unknown
  // unit is therefore reported before a bad count.
  ScheduleEvery s{e.text("interval"), 0, e.boolean("allowWhileIdle")};
  if (std::find(units.begin(), units.end(), s.interval) == units.end())
    throw DecodeError{e.where("interval") + "expected one of year, month, twoWeeks, week, day, hour, minute, second"};
  s.count = e.integer("count", kInt32Min, kInt32Max, "an integer");
  return s;
}

NotificationAttachment decode_attachment(const Json& value, const std::string& where) {
  Fields f(value, where);
  NotificationAttachment a{f.text("id"), f.text("url")};
  // Parsing serves only as the test. The result is dropped and the text is kept as it came.
  if (!url::Url::parse(a.url)) throw DecodeError{f.where("url") + "expected an absolute URL"};
  return a;
}

// Writes the schedule under the one key that names its form, with the same inner keys
// decode_schedule reads, so the output can be decoded again.
Json encode_schedule(const NotificationSchedule& schedule) {
  Json out = Json::object();
  if (const auto* at = std::get_if<ScheduleAt>(&schedule)) {
    out["at"] = {{"allowWhileIdle", at->allow_while_idle}, {"date", at->date}, {"repeating", at->repeating}};
  } else if (const auto* interval = std::get_if<ScheduleInterval>(&schedule)) {
    // Starts as an object because a default Json is null; a schedule without units is then written
    // as {}.
    Json parts = Json::object();
    for (const auto& [unit, amount] : interval->interval) parts[unit] = amount;
    out["interval"] = {{"allowWhileIdle", interval->allow_while_idle}, {"interval", parts}};
  } else {
    const auto& every = std::get<ScheduleEvery>(schedule);
    out["every"] = {{"allowWhileIdle", every.allow_while_idle}, {"count", every.count}, {"interval", every.interval}};
  }
  return out;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::int32_t random_notification_id() {
  // One generator for each thread, seeded on that thread's first call, so concurrent callers need
  // no lock.
  static thread_local std::mt19937 generator{std::random_device{}()};
  // The cast maps the generator's unsigned 32-bit output onto the signed range, so ids may be
  // negative: 4294967295 becomes -1. Nothing here checks whether an id is already in use.
  return static_cast<std::int32_t>(generator());
}

std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a number with a fraction";
    // Signed and unsigned integers are separate types in the JSON library, and both end here.
    default: return "a number";
  }
}

// Keys are read in the order below and the first misfit ends the decoding, so no partly filled
// record gets out. `random_id` lets a caller supply the ids; without it random_notification_id is
// used, and neither is called when the page gave an id.
Decoded decode_options(const Json& value, std::int32_t (*random_id)()) {
  try {
    Fields f(value, "");
    NotificationOptions o;
    o.id = f.find("id") ? static_cast<std::int32_t>(f.integer("id", kInt32Min, kInt32Max, "a 32-bit integer"))
                        : (random_id ? random_id() : random_notification_id());
    o.channel_id = f.text_or_null("channelId");
    o.title = f.text_or_null("title");
    o.body = f.text_or_null("body");
    // An explicit null counts as no schedule; anything else has to decode completely.
    if (const Json* s = f.find("schedule"); s && !s->is_null()) o.schedule = decode_schedule(*s, f.where("schedule"));
    o.large_body = f.text_or_null("largeBody");
    o.summary = f.text_or_null("summary");
    o.action_type_id = f.text_or_null("actionTypeId");
    o.group = f.text_or_null("group");
    o.group_summary = f.boolean("groupSummary");
    o.sound = f.text_or_null("sound");
    o.inbox_lines = f.list("inboxLines", [](const Json& v, const std::string& where) {
      if (!v.is_string()) type_error(where, "a string", v);
      return v.get<std::string>();
    });
    o.icon = f.text_or_null("icon");
    o.large_icon = f.text_or_null("largeIcon");
    o.icon_color = f.text_or_null("iconColor");
    o.attachments = f.list("attachments", decode_attachment);
    // Unlike "schedule", a null here is not taken as absent: only an object is accepted. Without
    // the key, the empty object from the record's default stays.
    if (const Json* e = f.find("extra")) {
      if (!e->is_object()) type_error(f.where("extra"), "an object", *e);
      o.extra = *e;
    }
    o.ongoing = f.boolean("ongoing");
    o.auto_cancel = f.boolean("autoCancel");
    o.silent = f.boolean("silent");
    // Null means absent, so it is ruled out before the integer check, which accepts the whole
    // signed 64-bit range.
    if (const Json* w = f.find("when"); w && !w->is_null())
      o.when = Fields::integer_value(*w, f.where("when"), std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max(), "a 64-bit integer");
    o.uses_chronometer = f.boolean("usesChronometer");
    o.chronometer_count_down = f.boolean("chronometerCountDown");
    return o;
  } catch (const DecodeError& error) {
    return Unexpected(error.message);
  }
}

Json encode_options(const NotificationOptions& o) {
  Json attachments = Json::array();
  for (const auto& a : o.attachments) attachments.push_back({{"id", a.id}, {"url", a.url}});
  Json out = Json::object();
  out["id"] = o.id;
  out["channelId"] = text_or_null(o.channel_id);
  out["title"] = text_or_null(o.title);
  out["body"] = text_or_null(o.body);
  out["schedule"] = o.schedule ? encode_schedule(*o.schedule) : Json(nullptr);
  out["largeBody"] = text_or_null(o.large_body);
  out["summary"] = text_or_null(o.summary);
  out["actionTypeId"] = text_or_null(o.action_type_id);
  out["group"] = text_or_null(o.group);
  out["groupSummary"] = o.group_summary;
  out["sound"] = text_or_null(o.sound);
  out["inboxLines"] = o.inbox_lines;
  out["icon"] = text_or_null(o.icon);
  out["largeIcon"] = text_or_null(o.large_icon);
  out["iconColor"] = text_or_null(o.icon_color);
  out["attachments"] = std::move(attachments);
  out["extra"] = o.extra;
  out["ongoing"] = o.ongoing;
  out["autoCancel"] = o.auto_cancel;
  out["silent"] = o.silent;
  out["when"] = o.when ? Json(*o.when) : Json(nullptr);
  out["usesChronometer"] = o.uses_chronometer;
  out["chronometerCountDown"] = o.chronometer_count_down;
  return out;
}

Result<std::vector<NotificationActionType>, std::string> decode_action_types(const Json& value) {
  try {
    if (!value.is_array()) type_error("", "a list", value);
    std::vector<NotificationActionType> types;
    // The prefix counts from zero, so a fault in the first entry is reported as "item 0: ". One
    // bad entry fails the whole list, and an empty list gives an empty result.
    for (std::size_t i = 0; i < value.size(); ++i) {
      Fields t(value[i], "item " + std::to_string(i) + ": ");
      NotificationActionType type;
      type.id = t.text("id");
      type.actions = t.list("actions", [](const Json& v, const std::string& where) {
        Fields a(v, where);
        NotificationAction action;
        action.id = a.text("id");
        action.title = a.text("title");
        action.requires_authentication = a.boolean("requiresAuthentication");
        action.foreground = a.boolean("foreground");
        action.destructive = a.boolean("destructive");
        action.input = a.boolean("input");
        action.input_button_title = a.text_or_null("inputButtonTitle");
        action.input_placeholder = a.text_or_null("inputPlaceholder");
        return action;
      });
      type.hidden_previews_body_placeholder = t.text_or_null("hiddenPreviewsBodyPlaceholder");
      type.custom_dismiss_action = t.boolean("customDismissAction");
      type.allow_in_car_play = t.boolean("allowInCarPlay");
      type.hidden_previews_show_title = t.boolean("hiddenPreviewsShowTitle");
      type.hidden_previews_show_subtitle = t.boolean("hiddenPreviewsShowSubtitle");
      types.push_back(std::move(type));
    }
    return types;
  } catch (const DecodeError& error) {
    return Unexpected(error.message);
  }
}

// Only checks the shape and keeps none of the ids. Both {"id": 7} and [7] pass as items, and may
// be mixed in one list.
Result<void, std::string> validate_removals(const Json* value) {
  try {
    if (!value || value->is_null()) return {};
    if (!value->is_array()) type_error("", "a list or null", *value);
    for (std::size_t i = 0; i < value->size(); ++i) {
      const Json& item = (*value)[i];
      const std::string where = "item " + std::to_string(i) + ": ";
      if (item.is_array()) {
        // The size is settled before item[0] is read, since indexing an empty constant list is
        // undefined in the JSON library.
        if (item.size() != 1) throw DecodeError{where + "expected a list of one id"};
        Fields::integer_value(item[0], where, kInt32Min, kInt32Max, "a 32-bit integer");
      } else {
        Fields(item, where).integer("id", kInt32Min, kInt32Max, "a 32-bit integer");
      }
    }
    return {};
  } catch (const DecodeError& error) {
    return Unexpected(error.message);
  }
}

}  // namespace tessivo::notifications
