// The program's identity, as constants: the small launcher that decides
// whether this process is a second launch reads it before anything else is
// loaded.
#pragma once

namespace tessivo::config::identity {

inline constexpr const char kProductName[] = "Tessivo";
inline constexpr const char kVersion[] = "0.6.0";
inline constexpr const char kIdentifier[] = "com.norvane.tessivo";

}  // namespace tessivo::config::identity
