// SPDX-License-Identifier: MIT
// quor-embed-logo: turns the logo's indexed PNG into C++ source holding its palette and pixels, so
// the program carries the logo and reads nothing at run time.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// Checks a PNG against one exact shape with libpng and writes its palette and pixels as two C
// arrays. read_logo fills the caller's buffers and reports failure as text, which main prints;
// write_array formats each array. Output goes to a temporary name and is renamed only once
// complete, so a failed write leaves no partial file under the final name.
constexpr png_uint_32 logo_w = 640, logo_h = 325;

// Owns the file and libpng's structures, so each early return in read_logo releases whatever
// exists by then.
struct Reader {
  FILE* f = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    if (f != nullptr) std::fclose(f);
  }
};

// Reads an 8-bit palette PNG of the logo's size; returns an empty string or what is wrong.
std::string read_logo(const char* path, std::vector<uint8_t>& pixels, uint8_t* palette) {
  Reader r;
  r.f = std::fopen(path, "rb");
  if (r.f == nullptr) return std::strerror(errno);
  png_byte sig[8];
  if (std::fread(sig, 1, 8, r.f) != 8 || png_sig_cmp(sig, 0, 8) != 0) return "not a PNG file";
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (r.png == nullptr) return "out of memory";
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return "out of memory";
  // A fatal libpng error in the calls below jumps back here. Locals changed after setjmp would be
  // indeterminate then, so the fields of r are all set before it and the destructor can rely on
  // them.
  if (setjmp(png_jmpbuf(r.png))) return "corrupt PNG data";
  png_init_io(r.png, r.f);
  // The signature check already consumed these 8 bytes; untold, libpng would look for them again.
  png_set_sig_bytes(r.png, 8);
  png_read_info(r.png, r.info);
  if (png_get_color_type(r.png, r.info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(r.png, r.info) != 8)
    return "not an 8-bit indexed image";
  if (png_get_image_width(r.png, r.info) != logo_w || png_get_image_height(r.png, r.info) != logo_h)
    return "not 640x325";
  // An interlaced image takes several passes, and the loop below reads each row just once.
  if (png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE) return "interlaced";
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(r.png, r.info, &colours, &count) == 0) return "no palette";
  // Entries beyond the PNG's own colours stay black: with 200 colours, bytes 600..767 remain zero.
  std::memset(palette, 0, 768);
  for (int i = 0; i < count && i < 256; ++i) {
    palette[3 * i] = colours[i].red;
    palette[3 * i + 1] = colours[i].green;
    palette[3 * i + 2] = colours[i].blue;
  }
  pixels.assign(size_t{logo_w} * logo_h, 0);
  for (png_uint_32 y = 0; y < logo_h; ++y) png_read_row(r.png, pixels.data() + size_t{y} * logo_w, nullptr);
  png_read_end(r.png, nullptr);
  for (uint8_t p : pixels)
    if (p >= count) return "pixel index beyond the palette";
  return {};
}

void write_array(FILE* f, const char* decl, const uint8_t* data, size_t size) {
  std::fprintf(f, "%s = {\n", decl);
  for (size_t i = 0; i < size; ++i) std::fprintf(f, "%u,%s", data[i], i % 32 == 31 || i + 1 == size ? "\n" : "");
  std::fputs("};\n", f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: quor-embed-logo LOGO.png OUT.cpp\n", stderr);
    return 2;
  }
  std::vector<uint8_t> pixels;
  uint8_t palette[768];
  const std::string err = read_logo(argv[1], pixels, palette);
  if (!err.empty()) {
    std::fprintf(stderr, "quor-embed-logo: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "quor-embed-logo: %s: %s\n", tmp.c_str(), std::strerror(errno));
    return 1;
  }
  // The include matters for linkage: a const array is internal to its source unless an extern
  // declaration comes first.
  std::fputs("// Generated from the logo's PNG by quor-embed-logo.\n#include \"core/asset_tables.h\"\n\n", f);
  write_array(f, "const uint8_t LogoPalette[logo_palette_bytes]", palette, sizeof palette);
  write_array(f, "const uint8_t LogoImage[logo_image_bytes]", pixels.data(), pixels.size());
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  // fclose stands first so that the file is closed even when a write failed; the rename runs only
  // if everything before it succeeded.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "quor-embed-logo: %s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
