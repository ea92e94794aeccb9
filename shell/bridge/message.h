// What travels between a page's bridge end and the native side. Every byte
// of it may come from a hostile page, so decoding is strict and bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/bridge/invocation.h"
#include "shell/result.h"

namespace tessivo::shell {

// A page calls a command. `href` and `origin` are the calling document's own,
// read by the bridge's end in its isolated world; the rest is the page's.
struct InvokeMessage {
  std::string page;
  std::string href;
  std::string origin;
  std::int64_t id = 0;
  std::string cmd;
  Json args;
};

// A page's bridge end waits for events to its callback channels.
struct ListenMessage {
  std::string page;
};

using BridgeMessage = std::variant<InvokeMessage, ListenMessage>;

// The envelope is lines, not JSON, so that the call is neither escaped by
// the bridge's end nor parsed twice here:
//   "invoke\n<page>\n<href>\n<origin>\n<call, JSON>"   and   "listen\n<page>".
// A serialised address or origin never holds a line break, and the call
// comes last, so nothing the page writes can move into the other fields.
std::string encode_invoke(std::string_view page, std::string_view href, std::string_view origin,
                          std::string_view call);
std::string encode_listen(std::string_view page);

// Deeper nesting than this is refused before parsing.
inline constexpr int kMaxJsonDepth = 256;

// Fails with a short reason; an invoke whose call part is malformed still
// decodes far enough to be answered when its id could be read.
Result<BridgeMessage, std::string> decode_message(std::string_view text);

// {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}.
std::string encode_reply(std::int64_t id, const Result<Json, std::string>& outcome);
// [[channel, payload], …]
std::string encode_events(const std::vector<std::pair<std::uint32_t, Json>>& events);
// The answer to a listen request that another one replaced.
inline constexpr std::string_view kSupersededListen = "null";

// True when brackets nest no deeper than `limit` (strings are skipped).
bool nesting_within(std::string_view json, int limit);

}  // namespace tessivo::shell
