// What travels between a page's bridge end and the native side. Every byte
// of it may come from a hostile page, so decoding is strict and bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
// A page's call may be this long (its text, as JavaScript counts it) and no
// longer: the bridge's end refuses a longer one before it leaves the page.
inline constexpr std::size_t kMaxCallLength = 1024 * 1024;
// A whole message on the native side, in bytes: the call (up to three bytes
// for each of its characters), the page's address and the rest. Longer ones
// are refused before anything is parsed.
inline constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;

struct DecodeError {
  std::string reason;
  // The call's id when it could still be read, so that the page's promise
  // gets an answer.
  std::optional<std::int64_t> id;
};

// Fails with a short reason, and the call's id when it is known: from the
// parsed call, or, when the call does not parse or is too long, from its
// start as the bridge's page side writes it ({"id":<n>,…).
Result<BridgeMessage, DecodeError> decode_message(std::string_view text);

// The error a page gets for a call that could not be decoded.
std::string invalid_call_text(std::string_view reason);

// {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":"…"}.
std::string encode_reply(std::int64_t id, const Result<Json, std::string>& outcome);
// [[channel, payload], …]
std::string encode_events(const std::vector<std::pair<std::uint32_t, Json>>& events);
// The answer to a listen request that another one replaced.
inline constexpr std::string_view kSupersededListen = "null";

// True when brackets nest no deeper than `limit` (strings are skipped).
bool nesting_within(std::string_view json, int limit);

}  // namespace tessivo::shell
