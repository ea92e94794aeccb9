// SHA-256 (FIPS 180-4), for names that must not collide: a profile's
// folder is named after its name's digest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessivo {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The digest in lower-case hexadecimal, 64 digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace tessivo
