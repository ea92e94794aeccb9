// A compiled catalogue of the program's texts, read at start from beside the
// program or where it is installed, where a damaged install or someone's
// package may have put anything. Decoding must hold up against any bytes,
// and what it keeps never adds up to more than the file: its parts are
// bytes of their own.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "shell/files/translation.h"

using tessivo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto catalogue = tessivo::shell::Catalogue::from_mo(tessivo::fuzz::as_text(data, size));
  require(catalogue.text_bytes() <= size, "a catalogue's texts fit in its file");
  require(catalogue.text_bytes() >= 2 * catalogue.size(), "every entry kept has an original and a translation");
  return 0;
}
