// Pages built into the program, stored brotli-compressed and served by the
// shell's own page scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::shell {

// The shell's own page scheme: tessivo://localhost/<path> serves the built-in
// pages, which count as local pages for the access check.
inline constexpr std::string_view kOwnScheme = "tessivo";
inline constexpr std::string_view kOwnOrigin = "tessivo://localhost";

struct PageAsset {
  std::string_view key;  // "/" + the file's path in its folder
  std::span<const std::uint8_t> brotli;
};

// A brotli stream (RFC 7932) decompressed into a new buffer; nullopt when the
// stream is damaged or incomplete.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

class PageAssetTable {
 public:
  PageAssetTable() = default;
  explicit PageAssetTable(std::span<const PageAsset> entries) : entries_(entries) {}

  // The entry whose key equals `key` byte for byte, decompressed anew on
  // every call: nothing is cached. A stream that fails to decompress counts
  // as not found.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  std::span<const PageAsset> entries() const { return entries_; }

  // The page for a request path: the path itself, then with ".html", then
  // with "/index.html", and finally "/index.html". An empty path (the bare
  // root) goes straight to the last.
  std::optional<std::string> resolve(std::string_view path) const;

 private:
  std::span<const PageAsset> entries_;
};

}  // namespace tessivo::shell
