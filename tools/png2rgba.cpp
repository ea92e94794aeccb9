// Build-time tool: decodes a PNG into raw RGBA and writes it as a C++ array,
// so the running program carries pixels and never decodes an image at start.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s input.png output.inc symbol\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(argv[1], &error);
  if (image == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
    g_error_free(error);
    return 1;
  }
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(image) ? g_object_ref(image) : gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
  g_object_unref(image);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);

  std::ofstream out(argv[2]);
  out << "// Generated from " << argv[1] << " by png2rgba; do not edit.\n";
  out << "inline constexpr unsigned " << argv[3] << "_width = " << width << ";\n";
  out << "inline constexpr unsigned " << argv[3] << "_height = " << height << ";\n";
  out << "inline constexpr unsigned char " << argv[3] << "[" << width * height * 4 << "] = {";
  for (int y = 0; y < height; ++y) {
    out << "\n ";
    for (int x = 0; x < width * 4; ++x) out << ' ' << static_cast<unsigned>(pixels[y * stride + x]) << ',';
  }
  out << "\n};\n";
  g_object_unref(rgba);
  return out ? 0 : 1;
}
