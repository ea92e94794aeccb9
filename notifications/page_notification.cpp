/*
 * Decodes the options of a page's notification, including an optional picture, into a
 * PageNotification. The text and boolean keys are read through Fields, whose DecodeError is turned
 * into the returned error. The picture is then checked by hand, from its key to its sides to the
 * length of its data, and only then passed to decode_base64, which relies on sextet for each
 * character.
 */
#include "notifications/page_notification.h"

#include <cstdint>

#include "notifications/json_fields.h"

namespace tessivo::notifications {

namespace {

// Gives the six-bit value of a base64 character, or -1 for anything else. '=' is among the rest,
// so padding in a wrong place is refused by the caller's sign test.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Strict decoding: whitespace, a missing pad or a foreign character gives nullopt, while empty
// text gives an empty string.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only as the third or fourth character of the last group. Its value is
      // 0, so the group can still be assembled.
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      values[k] = sextet(c);
      if (values[k] < 0) return std::nullopt;
    }
    // Four six-bit values make 24 bits, or three bytes: "TWFu" gives 19, 22, 5, 46, which is
    // 0x4D616E, "Man". Each pad drops one byte from the end, so "TWE=" gives "Ma".
    const std::uint32_t group = (std::uint32_t(values[0]) << 18) | (std::uint32_t(values[1]) << 12) |
                                (std::uint32_t(values[2]) << 6) | std::uint32_t(values[3]);
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

Result<PageNotification, std::string> decode_page_notification(const Json& options) {
  PageNotification n;
  try {
    const json_fields::Fields fields(options, "");
    n.title = fields.text_or_null("title", "a string");
    n.body = fields.text_or_null("body", "a string").value_or("");
    n.tag = truncate_utf8(fields.text_or_null("tag", "a string").value_or(""), kMaxTagBytes);
    n.silent = fields.boolean("silent");
    n.require_interaction = fields.boolean("requireInteraction");
    n.renotify = fields.boolean("renotify");
  } catch (const json_fields::DecodeError& error) {
    return Unexpected(error.message);
  }
  if (auto it = options.find("picture"); it != options.end() && !it->is_null()) {
    const Json& p = *it;
    if (auto key = p.is_object() ? p.find("key") : p.end(); key != p.end()) {
      // The range is tested at 64 bits, before the narrowing below could wrap a larger number into
      // a valid key. Zero, negative numbers and fractions are refused.
      if (!key->is_number_unsigned() || key->get<std::uint64_t>() < 1 || key->get<std::uint64_t>() > 0xFFFFFFFFu)
        return Unexpected("key \"picture\": its key is not a number from 1 to 4294967295");
      n.picture_key = static_cast<std::uint32_t>(key->get<std::uint64_t>());
      // Named alone, it is one the page sent before.
      if (!p.contains("width") && !p.contains("height") && !p.contains("data")) return n;
    }
    if (!p.is_object() || !p.contains("width") || !p.contains("height") || !p.contains("data") ||
        !p["width"].is_number_integer() || !p["height"].is_number_integer() || !p["data"].is_string())
      return Unexpected("key \"picture\": expected {width, height, data}");
    const auto width = p["width"].get<std::int64_t>();
    const auto height = p["height"].get<std::int64_t>();
    // The sides are bounded before they are multiplied, so a negative or huge value never reaches
    // the byte count.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
      return Unexpected("key \"picture\": at most " + std::to_string(kMaxPictureSide) + " pixels a side");
    // Checked against its size before anything is decoded.
    const std::size_t bytes = static_cast<std::size_t>(width * height * 4);
    const auto& data = p["data"].get_ref<const std::string&>();
    // Base64 writes four characters for every three bytes begun. A 1 by 1 picture has 4 bytes, so
    // (4 + 2) / 3 * 4 = 8 characters.
    if (data.size() != (bytes + 2) / 3 * 4) return Unexpected("key \"picture\": its data is not its size");
    auto rgba = decode_base64(data);
    // The length alone does not settle the size, as 8 characters can hold 4, 5 or 6 bytes
    // depending on padding; the decoded bytes are therefore counted too.
    if (!rgba || rgba->size() != bytes) return Unexpected("key \"picture\": its data is not RGBA in base64");
    n.picture = DeliveryPicture{static_cast<int>(width), static_cast<int>(height), std::move(*rgba)};
  }
  return n;
}

}  // namespace tessivo::notifications
