// What the fuzz targets use to report a broken property: a message on
// standard error, then abort(), which libFuzzer records as a crash and
// saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessivo::fuzz {

inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tessivo::fuzz
