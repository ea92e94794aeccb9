// The names downloaded files are saved under: pure rules, below both the
// Download folder's moves and the backend that asks for a name.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessivo::shell {

// What a file system takes as one name, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
// A saved name is cut to this many bytes, on a character's boundary: room
// is left for a number that makes it free ("name (12).ext") and for the
// suffix the engine writes the file under until it is complete
// (".wkdownload").
inline constexpr std::size_t kMaxSavedNameBytes = 200;

// A name a downloaded file may be saved under: the suggested one without
// any folder part, control characters or leading dots, at most
// kMaxSavedNameBytes, never empty.
std::string safe_file_name(std::string_view suggested);

// `name`, or "name (1).ext", "name (2).ext"… the first that `taken` says is
// free: "rapport.pdf" -> "rapport (1).pdf" (the number goes before the last
// extension, as file managers put it). Never longer than kMaxNameBytes: the
// stem gives way to the number. Nothing after a thousand tries.
std::optional<std::string> free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// "file://" and the absolute `path`, every byte but letters, digits, "/",
// "-", ".", "_" and "~" percent-encoded.
std::string file_uri(std::string_view path);

}  // namespace tessivo::shell
