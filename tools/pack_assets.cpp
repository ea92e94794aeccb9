// Build-time tool: compresses every file of a folder with brotli (quality
// 11) into a C++ table of PageAsset entries keyed "/" + path.
//   pack_assets <folder> <output.cpp> <namespace> <symbol>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s folder output.cpp namespace symbol\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ofstream out(argv[2]);
  out << "// Generated from " << root.string() << " by pack_assets; do not edit.\n";
  out << "#include \"shell/policy/assets.h\"\n\nnamespace " << argv[3] << " {\nnamespace {\n";
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    size_t size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size, packed.data())) {
      std::fprintf(stderr, "%s: brotli failed\n", files[i].c_str());
      return 1;
    }
    out << "constexpr unsigned char asset" << i << "[] = {";
    for (size_t b = 0; b < size; ++b) out << (b % 24 == 0 ? "\n " : " ") << static_cast<unsigned>(packed[b]) << ',';
    out << "\n};\n";
    keys.push_back("/" + fs::relative(files[i], root).generic_string());
  }
  out << "constexpr tessivo::shell::PageAsset entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "    {\"" << keys[i] << "\", {asset" << i << ", sizeof asset" << i << "}},\n";
  out << "};\n}  // namespace\n\n";
  out << "extern const std::span<const tessivo::shell::PageAsset> " << argv[4] << ";\n";
  out << "const std::span<const tessivo::shell::PageAsset> " << argv[4] << "{entries};\n";
  out << "}  // namespace " << argv[3] << "\n";
  return out ? 0 : 1;
}
