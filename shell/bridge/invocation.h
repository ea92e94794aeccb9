// One call of a page to a facility's command: its arguments, who made it,
// and the way back to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace tessivo::shell {

using Json = nlohmann::json;

// A numbered callback channel of one page: events sent to it reach the
// page's callback for as long as that page is loaded, and nowhere else.
struct Channel {
  std::string webview_label;
  std::string page;  // the page instance that opened it
  std::uint32_t id = 0;

  friend bool operator==(const Channel&, const Channel&) = default;
};

// How a channel travels inside arguments: "__CHANNEL__:<id>".
std::optional<std::uint32_t> parse_channel_reference(const Json& value);

// Texts of the bridge's argument failures, one format for every command.
std::string missing_argument_text(std::string_view command, std::string_view name);
std::string bad_argument_text(std::string_view command, std::string_view name, std::string_view description);
std::string not_found_text(std::string_view command);

class Invocation {
 public:
  using Reply = std::function<void(Result<Json, std::string>)>;

  Invocation(std::string key, Json args, std::string window_label, std::string webview_label, std::string page,
             Reply reply);

  const std::string& key() const { return key_; }           // "plugin:notification|notify"
  std::string_view facility() const;                       // "notification"
  std::string_view command() const;                        // "notify"
  const Json& args() const { return args_; }
  const std::string& window_label() const { return window_label_; }
  const std::string& webview_label() const { return webview_label_; }
  const std::string& page() const { return page_; }
  // The calling document's origin, as the bridge checked it
  // ("tessivo://localhost" for the program's own pages; empty when unknown).
  const std::string& origin() const { return origin_; }
  void set_origin(std::string origin) { origin_ = std::move(origin); }

  // Exactly one of these, now or later, on the main thread. Later calls are ignored.
  void resolve(Json value);
  void reject(std::string text);

  // A required argument, or the bridge's text for a missing one. The value
  // is not checked: decoders name the argument in their own failures with
  // bad_argument().
  Result<const Json*, std::string> required(std::string_view name) const;
  // nullptr when absent or null.
  const Json* optional(std::string_view name) const;
  std::string bad_argument(std::string_view name, std::string_view description) const;

  // A required text argument.
  Result<std::string, std::string> text(std::string_view name) const;
  // A required channel argument, bound to the calling page.
  Result<Channel, std::string> channel(std::string_view name) const;

 private:
  std::string key_;
  Json args_;
  std::string window_label_;
  std::string webview_label_;
  std::string page_;
  std::string origin_;
  std::shared_ptr<Reply> reply_;  // shared, so that copies of an invocation reply once
};

}  // namespace tessivo::shell
