/*
 * Carries one call from the bridge to the code that runs it, and its answer back. Handlers read
 * arguments through required(), optional(), text() and channel(), whose error texts can go
 * straight to reject(). Copies share one reply function, so the first resolve() or reject() on any
 * of them uses it up for all.
 */
#include "shell/bridge/invocation.h"

#include <charconv>

namespace tessivo::shell {

std::optional<std::uint32_t> parse_channel_reference(const Json& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  std::uint32_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  // The number must fill the rest of the text and fit 32 bits: "__CHANNEL__:7" gives 7, while "7x"
  // stops before the end and 4294967296 is out of range.
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last) return std::nullopt;
  return id;
}

std::string missing_argument_text(std::string_view command, std::string_view name) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(name);
  return text;
}

std::string bad_argument_text(std::string_view command, std::string_view name, std::string_view description) {
  std::string text = "invalid argument ";
  text.append(name).append(" of command ").append(command).append(": ").append(description);
  return text;
}

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

Invocation::Invocation(std::string key, Json args, std::string window_label, std::string webview_label,
                       std::string page, Reply reply)
    : key_(std::move(key)),
      args_(std::move(args)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      page_(std::move(page)),
      reply_(std::make_shared<Reply>(std::move(reply))) {}

// The view points into key_, so it must not outlive the invocation. A key without the "plugin:"
// prefix has no facility and gives an empty view.
std::string_view Invocation::facility() const {
  std::string_view key = key_;
  if (!key.starts_with("plugin:")) return {};
  key.remove_prefix(7);
  return key.substr(0, key.find('|'));
}

std::string_view Invocation::command() const {
  auto bar = key_.find('|');
  // A key without a bar is taken as the command whole.
  return bar == std::string::npos ? std::string_view(key_) : std::string_view(key_).substr(bar + 1);
}

void Invocation::resolve(Json value) {
  // The function is taken out before it runs, so an answer given again, even from inside the
  // reply, finds nothing to call. A moved-from invocation has lost reply_ itself and must not be
  // answered.
  if (auto reply = std::exchange(*reply_, nullptr)) reply(std::move(value));
}

void Invocation::reject(std::string text) {
  if (auto reply = std::exchange(*reply_, nullptr)) reply(Unexpected(std::move(text)));
}

// A null value counts as present here, unlike in optional(). Arguments that are not an object make
// every name missing. The pointer leads into args_ and lasts only as long as this invocation.
Result<const Json*, std::string> Invocation::required(std::string_view name) const {
  if (args_.is_object()) {
    auto it = args_.find(name);
    if (it != args_.end()) return &*it;
  }
  return Unexpected(missing_argument_text(command(), name));
}

const Json* Invocation::optional(std::string_view name) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(name);
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

std::string Invocation::bad_argument(std::string_view name, std::string_view description) const {
  return bad_argument_text(command(), name, description);
}

Result<std::string, std::string> Invocation::text(std::string_view name) const {
  auto value = required(name);
  if (!value) return Unexpected(value.error());
  if (!(*value)->is_string()) return Unexpected(bad_argument(name, "expected a string"));
  return (*value)->get<std::string>();
}

Result<Channel, std::string> Invocation::channel(std::string_view name) const {
  auto value = required(name);
  if (!value) return Unexpected(value.error());
  auto id = parse_channel_reference(**value);
  if (!id) return Unexpected(bad_argument(name, "expected a callback channel"));
  // The page goes in with the id because Bridge::emit() compares it, and so drops events meant for
  // a page that has since been replaced.
  return Channel{webview_label_, page_, *id};
}

}  // namespace tessivo::shell
