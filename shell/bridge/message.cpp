#include "shell/bridge/message.h"

namespace tessivo::shell {
namespace {

Result<Json, std::string> parse_json(std::string_view text) {
  if (!nesting_within(text, kMaxJsonDepth)) return Unexpected(std::string("nested too deeply"));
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

}  // namespace

bool nesting_within(std::string_view json, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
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

Result<BridgeMessage, std::string> decode_message(std::string_view text) {
  auto outer = parse_json(text);
  if (!outer) return Unexpected(outer.error());
  if (!outer->is_object()) return Unexpected(std::string("not an object"));
  std::string kind;
  if (!string_field(*outer, "kind", kind)) return Unexpected(std::string("no kind"));

  if (kind == "listen") {
    ListenMessage listen;
    if (!string_field(*outer, "page", listen.page)) return Unexpected(std::string("no page"));
    return BridgeMessage(std::move(listen));
  }
  if (kind != "invoke") return Unexpected(std::string("unknown kind"));

  InvokeMessage invoke;
  std::string call_text;
  if (!string_field(*outer, "page", invoke.page) || !string_field(*outer, "href", invoke.href) ||
      !string_field(*outer, "origin", invoke.origin) || !string_field(*outer, "call", call_text))
    return Unexpected(std::string("incomplete invoke"));

  auto call = parse_json(call_text);
  if (!call) return Unexpected("call " + call.error());
  if (!call->is_object()) return Unexpected(std::string("call is not an object"));
  auto id = call->find("id");
  if (id == call->end() || !id->is_number_integer()) return Unexpected(std::string("call has no id"));
  invoke.id = id->get<std::int64_t>();
  if (!string_field(*call, "cmd", invoke.cmd)) return Unexpected(std::string("call has no command"));
  auto args = call->find("args");
  invoke.args = args == call->end() ? Json::object() : std::move(*args);
  return BridgeMessage(std::move(invoke));
}

std::string encode_reply(std::int64_t id, const Result<Json, std::string>& outcome) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["ok"] = outcome.has_value();
  if (outcome)
    reply["value"] = *outcome;
  else
    reply["error"] = outcome.error();
  // Replacement, not an exception, for text that is not valid UTF-8.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_events(const std::vector<std::pair<std::uint32_t, Json>>& events) {
  Json list = Json::array();
  for (const auto& [channel, payload] : events) list.push_back(Json::array({channel, payload}));
  return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessivo::shell
