// The one UTF-8 check of this program (RFC 3629: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF), for the launcher and every
// layer above it.
#pragma once

#include <string>
#include <string_view>

namespace tessivo::shell::instance {

bool is_valid_utf8(std::string_view bytes);

// Bytes that are not valid UTF-8 become U+FFFD (EF BF BD), one per maximal
// invalid subsequence.
std::string to_utf8_lossy(std::string_view bytes);

// The length of the valid sequence that starts at `i` (1 to 4), its code
// point in `code`; 0 when none starts there.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i, char32_t& code);

}  // namespace tessivo::shell::instance
