/*
 * Translates between the bridge's text messages and its typed ones. An invoke message is a kind
 * line, three lines for page, href and origin, and then the call as JSON; a listen message is a
 * kind line and the page. decode_message() checks size and nesting before it parses, and where it
 * can it hands back the call's id with the error, so that the page can still be answered. Replies
 * and event lists go out as JSON through dump().
 */
#include "shell/bridge/message.h"

#include <algorithm>

namespace tessivo::shell {
namespace {

Result<Json, std::string> parse_json(std::string_view text) {
  // Depth is counted on the raw text, so a value nested too deeply is never built.
  if (!nesting_within(text, kMaxJsonDepth)) return Unexpected(std::string("nested too deeply"));
  // With exceptions off, a syntax error comes back as a discarded value.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Unexpected(std::string("not JSON"));
  return value;
}

bool string_field(const Json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The next line of `text`, which loses it; false when no line break is left.
bool take_line(std::string_view& text, std::string& out) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  out.assign(text.substr(0, end));
  text.remove_prefix(end + 1);
  return true;
}

// The id of a call that did not parse, read from where the bridge's page
// side puts it: {"id":<digits>, first. Nothing past the first few bytes is
// looked at.
std::optional<std::int64_t> leading_id(std::string_view call) {
  constexpr std::string_view kStart = "{\"id\":";
  if (!call.starts_with(kStart)) return std::nullopt;
  std::int64_t id = 0;
  std::size_t i = kStart.size();
  // At most 15 digits are read, which cannot overflow 64 bits. With a 16th digit the loop stops on
  // a digit, not on ',' or '}', and no id is given.
  const std::size_t end = std::min(call.size(), kStart.size() + 15);
  for (; i < end && call[i] >= '0' && call[i] <= '9'; ++i) id = id * 10 + (call[i] - '0');
  if (i == kStart.size() || i == call.size() || (call[i] != ',' && call[i] != '}')) return std::nullopt;
  return id;
}

std::string dump(const Json& value) {
  // Replacement, not an exception, for text that is not valid UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string encode_invoke(std::string_view page, std::string_view href, std::string_view origin,
                          std::string_view call) {
  std::string out = "invoke\n";
  // None of the three fields may hold a line break, since the decoder splits at the first ones it
  // meets. The call comes last and may hold them.
  for (auto field : {page, href, origin}) (out += field) += '\n';
  return out += call;
}

std::string encode_listen(std::string_view page) { return "listen\n" + std::string(page); }

// With a limit of 1, "[1]" passes and "[[1]]" fails at the second bracket. Balance is not checked;
// a stray closing bracket is left for the parser to refuse.
bool nesting_within(std::string_view json, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      // The character after a backslash is skipped, so that an escaped quote does not end the
      // string and brackets behind it are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string invalid_call_text(std::string_view reason) {
  std::string text = "invalid call: ";
  return text.append(reason);
}

Result<BridgeMessage, DecodeError> decode_message(std::string_view text) {
  constexpr std::string_view kListen = "listen\n", kInvoke = "invoke\n";
  auto failed = [](std::string reason, std::optional<std::int64_t> id = std::nullopt) {
    return Unexpected(DecodeError{std::move(reason), id});
  };
  if (text.starts_with(kListen)) {
    if (text.size() > kMaxMessageBytes) return failed("message too long");
    ListenMessage listen{std::string(text.substr(kListen.size()))};
    if (listen.page.empty() || listen.page.find('\n') != std::string::npos) return failed("no page");
    return BridgeMessage(std::move(listen));
  }
  if (!text.starts_with(kInvoke)) return failed("unknown kind");
  text.remove_prefix(kInvoke.size());

  if (text.size() > kMaxMessageBytes) {
    // Nothing is copied or parsed; only the call's id is looked for.
    std::string_view call = text;
    // Steps over the page, href and origin lines to reach the call. With fewer line breaks it
    // stops early, and leading_id() judges what is left.
    for (int line = 0; line < 3 && call.find('\n') != std::string_view::npos; ++line)
      call.remove_prefix(call.find('\n') + 1);
    return failed("message too long", leading_id(call));
  }
  InvokeMessage invoke;
  // The order is that of encode_invoke(). With a line missing there is no telling where the call
  // begins, so no id is looked for.
  if (!take_line(text, invoke.page) || !take_line(text, invoke.href) || !take_line(text, invoke.origin))
    return failed("incomplete invoke");

  auto call = parse_json(text);
  // For text cut short, such as {"id":5,"cmd": the parse fails but 5 is still found, and the page
  // gets its error.
  if (!call) return failed("call " + call.error(), leading_id(text));
  if (!call->is_object()) return failed("call is not an object");
  auto id = call->find("id");
  // A fraction or a string is no id. Without one there is nothing to address an answer to, and the
  // bridge drops the message.
  if (id == call->end() || !id->is_number_integer()) return failed("call has no id");
  invoke.id = id->get<std::int64_t>();
  if (!string_field(*call, "cmd", invoke.cmd)) return failed("call has no command", invoke.id);
  auto args = call->find("args");
  // Only absent arguments become an empty object; a null or a list is passed on as it came.
  invoke.args = args == call->end() ? Json::object() : std::move(*args);
  return BridgeMessage(std::move(invoke));
}

// A success with a null value reads {"id":3,"ok":true,"value":null}. The error text goes through
// dump() as well, which quotes and escapes it.
std::string encode_reply(std::int64_t id, const Result<Json, std::string>& outcome) {
  // Written out rather than built as an object: this is on every call's path.
  std::string reply = "{\"id\":" + std::to_string(id);
  if (outcome)
    reply += ",\"ok\":true,\"value\":" + dump(*outcome);
  else
    reply += ",\"ok\":false,\"error\":" + dump(Json(outcome.error()));
  return reply += '}';
}

// Events keep their order, each as a pair of channel and payload: [[7,"a"],[7,"b"]]. No events
// give [].
std::string encode_events(const std::vector<std::pair<std::uint32_t, Json>>& events) {
  Json list = Json::array();
  for (const auto& [channel, payload] : events) list.push_back(Json::array({channel, payload}));
  return dump(list);
}

}  // namespace tessivo::shell
