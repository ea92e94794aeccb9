// Semantic versions, as the package record carries them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tessivo::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers after '-', empty when none
  std::string build;  // dot-separated identifiers after '+', empty when none

  // Semantic Versioning 2.0.0: numeric parts without leading zeros, identifiers
  // of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace tessivo::shell
