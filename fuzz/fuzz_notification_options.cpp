// The notification records a page hands to the facility, as JSON. Decoding
// must hold up against any value; a record that decodes is written back in
// one canonical form, and reading that form again must give it unchanged,
// since the facility echoes it to pages in every event.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "notifications/options.h"
#include "shell/bridge/message.h"

namespace {

namespace notifications = tessivo::notifications;
using notifications::Json;
using tessivo::fuzz::require;

// A fixed id keeps a run reproducible: an absent "id" would otherwise be
// random, and a failure found with it could not be replayed.
std::int32_t fixed_id() { return 4242; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tessivo::fuzz::as_text(data, size);
  // Records only ever arrive inside a bridge message, which refuses deeper
  // nesting before parsing; the same bound here keeps the fuzzer on inputs
  // the program can actually receive.
  if (!tessivo::shell::nesting_within(text, tessivo::shell::kMaxJsonDepth)) return 0;
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;

  if (auto decoded = notifications::decode_options(value, fixed_id)) {
    const Json written = notifications::encode_options(*decoded);
    auto again = notifications::decode_options(written, fixed_id);
    require(again.has_value(), "an encoded record decodes");
    require(notifications::encode_options(*again) == written, "decode, encode, decode is stable");
    // The encoding goes to pages as text; it must serialise whatever bytes
    // the page's strings held.
    (void)written.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  (void)notifications::decode_action_types(value);
  (void)notifications::validate_removals(&value);
  // The facility reads these from inside the call's arguments too.
  if (value.is_object())
    for (const char* key : {"options", "types", "notifications"})
      if (auto it = value.find(key); it != value.end()) {
        (void)notifications::decode_options(*it, fixed_id);
        (void)notifications::decode_action_types(*it);
        (void)notifications::validate_removals(&*it);
      }
  return 0;
}
