/*
 * Finds built-in pages by key and unpacks them on request. resolve() turns a request path into
 * candidate keys, get() scans the table for each, and brotli_decompress() unpacks the match into a
 * fresh string. A missing key and a damaged stream both come back as nullopt, so resolve() simply
 * moves on to its next candidate.
 */
#include "shell/policy/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace tessivo::shell {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  // Text compresses to about half; start from the compressed size and grow.
  out.resize(std::max<std::size_t>(stream.size(), 64));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  while (true) {
    std::size_t available_out = out.size() - written;
    // Taken afresh on each round, because resize() may move the buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                                nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not what was stored.
      if (available_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // Doubling keeps the number of rounds low: a 100-byte stream that unpacks to 350 bytes goes
      // through buffers of 100, 200 and 400, and is then cut to 350.
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or input that ends before the stream does
  }
}

std::optional<std::string> PageAssetTable::get(std::string_view key) const {
  // With duplicate keys the first entry answers, even when its stream is damaged.
  for (const auto& entry : entries_)
    if (entry.key == key) return brotli_decompress(entry.brotli);
  return std::nullopt;
}

std::vector<std::string_view> PageAssetTable::keys() const {
  std::vector<std::string_view> keys;
  for (const auto& entry : entries_) keys.push_back(entry.key);
  return keys;
}

std::optional<std::string> PageAssetTable::resolve(std::string_view path) const {
  if (!path.empty()) {
    const std::string base(path);
    for (const std::string& candidate : {base, base + ".html", base + "/index.html"})
      if (auto page = get(candidate)) return page;
  }
  return get("/index.html");
}

}  // namespace tessivo::shell
