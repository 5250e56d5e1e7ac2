// krpictures: draws the project's own icons, bitmaps and cursors from a text list.
//   krpictures <pictures.txt> <output folder>
// Writes each picture under the output folder and "pictures.list" (one written file a line).
// Every picture is a plain shape in one colour with a short label, legible at its size.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Channels run from 0 to 1, the range cairo takes.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Takes exactly six hex digits, red first: "FF8000" gives 1, 128/255 and 0. If no number can be
// read at all, std::stoul throws, and main reports that like the errors thrown here.
Rgb ParseColour(const std::string& hex) {
  if (hex.size() != 6) throw std::runtime_error("bad colour '" + hex + "'");
  const unsigned long value = std::stoul(hex, nullptr, 16);
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

Rgb Darker(const Rgb& c) {
  return {c.r * 0.6, c.g * 0.6, c.b * 0.6};
}

// Straight-alpha BGRA pixels, rows top down.
struct Image {
  int width = 0, height = 0;
  // Pixel (x, y) is at index y * width + x and holds 0xAARRGGBB, which gives the bytes B, G, R, A
  // when written low byte first.
  std::vector<std::uint32_t> bgra;
};

// Owns a cairo surface and the context drawing on it. Copying is disabled because two copies would
// release the same handles twice.
class Canvas {
 public:
  Canvas(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_)) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  // Copies the pixels out, so the image outlives the canvas.
  Image Take() {
    // Cairo may still hold back drawing; the flush completes it before the pixel memory is read
    // directly.
    cairo_surface_flush(surface_);
    Image image;
    image.width = cairo_image_surface_get_width(surface_);
    image.height = cairo_image_surface_get_height(surface_);
    // Cairo may pad its rows, so the step between rows comes from the surface and not from width *
    // 4.
    const int stride = cairo_image_surface_get_stride(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        std::uint32_t p;
        // ARGB32 is a 32-bit value in the machine's byte order, so copying it whole puts alpha in
        // the top byte on any machine.
        std::memcpy(&p, data + y * stride + x * 4, 4);
        const std::uint32_t a = p >> 24;
        // Cairo stores colours multiplied by alpha; this divides it out again, rounding to
        // nearest. With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 has no
        // colour to recover and would divide by zero, so it gives 0.
        auto un = [&](int shift) -> std::uint32_t {
          const std::uint32_t c = (p >> shift) & 0xFF;
          return a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        };
        image.bgra.push_back((a << 24) | (un(16) << 16) | (un(8) << 8) | un(0));
      }
    return image;
  }

 private:
  // Must stay declared before cr_: members are initialised in this order, and the context is
  // created on the surface.
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void SetColour(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Adds the outline to the path without drawing it. The four quarter circles run clockwise from the
// top right corner, and cairo joins the end of one arc to the start of the next with a straight
// line, which makes the sides. The new sub-path keeps an earlier current point from being joined
// to the first arc.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A centred bold label that fits `width` x `height` around (cx, cy).
void Label(cairo_t* cr, const std::string& text, double cx, double cy, double width, double height,
           const Rgb& colour) {
  if (text.empty()) return;
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  double size = height;
  cairo_text_extents_t extents;
  // Starts at a font size equal to the box height and shrinks by half a unit until the measured
  // ink fits. It gives up at size 4, so a long text in a tiny box can still stick out.
  for (;;) {
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, text.c_str(), &extents);
    if ((extents.width <= width && extents.height <= height) || size <= 4) break;
    size -= 0.5;
  }
  SetColour(cr, colour);
  // The bearings are the distance from the text origin to its ink, so taking them off centres the
  // ink itself. With cx 16, width 10 and bearing 1 the origin is at 16 - 5 - 1 = 10. Rounding puts
  // the origin on a whole pixel.
  cairo_move_to(cr, std::round(cx - extents.width / 2 - extents.x_bearing),
                std::round(cy - extents.height / 2 - extents.y_bearing));
  cairo_show_text(cr, text.c_str());
}

// One icon picture of `shape` at `s` pixels.
Image DrawIcon(int s, const std::string& shape, const Rgb& colour, const std::string& text) {
  Canvas canvas(s, s);
  cairo_t* cr = canvas.cr();
  const double m = s / 16.0;  // margin
  // At 16 pixels the line is 1 wide, at 32 it is 2; smaller icons still get a full pixel.
  const double line = std::max(1.0, s / 16.0);
  cairo_set_line_width(cr, line);
  Rgb ink{1, 1, 1};
  double label_cy = s / 2.0, label_h = s * 0.5, label_w = s - 4 * m;
  // A branch leaves a closed path and may change the label's box and ink; the code after the chain
  // fills, outlines and labels it. Only "page" draws itself and returns early, as it is white with
  // a coloured edge and label.
  if (shape == "tile") {
    // A stroke lies half on either side of its path, so the path is inset by half the line. At 32
    // pixels it runs from 3 to 29, and the 2-pixel outline reaches from 2 to 30, exactly the
    // margin.
    RoundedRect(cr, m + line / 2, m + line / 2, s - 2 * m - line, s - 2 * m - line, s / 6.0);
  } else if (shape == "disc") {
    cairo_arc(cr, s / 2.0, s / 2.0, s / 2.0 - m - line / 2, 0, 2 * M_PI);
    label_w = s * 0.62;
  } else if (shape == "sign") {
    cairo_move_to(cr, s / 2.0, m + line);
    cairo_line_to(cr, s - m - line / 2, s - m - line / 2);
    cairo_line_to(cr, m + line / 2, s - m - line / 2);
    cairo_close_path(cr);
    ink = {0, 0, 0};
    // The triangle is narrow at the top, so the label moves below the middle and gets a narrower
    // box.
    label_cy = s * 0.64;
    label_h = s * 0.42;
    label_w = s * 0.4;
  } else if (shape == "stop") {
    const double r = s / 2.0 - m - line / 2;
    // Corners lie 45 degrees apart starting at 22.5, which gives the octagon a flat top and flat
    // sides. With no current point yet, the first cairo_line_to acts as a move.
    for (int i = 0; i < 8; ++i) {
      const double a = M_PI / 8 + i * M_PI / 4;
      cairo_line_to(cr, s / 2.0 + r * std::cos(a), s / 2.0 + r * std::sin(a));
    }
    cairo_close_path(cr);
  } else if (shape == "page") {
    const double x0 = 3 * m, x1 = s - 3 * m, y0 = m, y1 = s - m, fold = s / 4.0;
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 - fold, y0);
    cairo_line_to(cr, x1, y0 + fold);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x0, y1);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Filling normally consumes the path; it is preserved here so that the stroke can follow the
    // same outline.
    cairo_fill_preserve(cr);
    SetColour(cr, colour);
    cairo_stroke(cr);
    Label(cr, text, s / 2.0, s * 0.58, x1 - x0 - 2 * m, s * 0.45, colour);
    return canvas.Take();
  } else if (shape == "bubble") {
    RoundedRect(cr, m + line / 2, m + line / 2, s - 2 * m - line, s * 0.7, s / 5.0);
    cairo_move_to(cr, s * 0.25, s * 0.7);
    cairo_line_to(cr, s * 0.2, s - m - line / 2);
    cairo_line_to(cr, s * 0.5, s * 0.7);
    cairo_close_path(cr);
    label_cy = s * 0.4;
    label_h = s * 0.48;
  } else {
    throw std::runtime_error("unknown shape '" + shape + "'");
  }
  SetColour(cr, colour);
  // The fill comes first so that the darker outline lies on top of it.
  cairo_fill_preserve(cr);
  SetColour(cr, Darker(colour));
  cairo_stroke(cr);
  Label(cr, text, s / 2.0, label_cy, label_w, label_h, ink);
  return canvas.Take();
}

// A strip of button cells on the mask colour; the shapes' edges are not smoothed, so the mask
// colour stays exact around them.
Image DrawStrip(int cw, int ch, const Rgb& mask, const Rgb& colour,
                const std::vector<std::string>& labels) {
  Canvas canvas(cw * static_cast<int>(labels.size()), ch);
  cairo_t* cr = canvas.cr();
  SetColour(cr, mask);
  cairo_paint(cr);
  // This setting governs shapes, not text: glyphs may still be smoothed, and the label's box is
  // kept smaller than the button so that they blend with the button colour.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (size_t i = 0; i < labels.size(); ++i) {
    const double x = static_cast<double>(i) * cw;
    // One pixel of mask colour stays on all four sides, so neighbouring buttons are two pixels
    // apart. With cells 16 wide, the second button covers columns 17 to 30.
    cairo_rectangle(cr, x + 1, 1, cw - 2, ch - 2);
    SetColour(cr, colour);
    cairo_fill(cr);
    // A one-pixel outline on the cell's outer pixels, clear of the mask colour around it.
    cairo_rectangle(cr, x + 1.5, 1.5, cw - 3, ch - 3);
    // A one-pixel line through pixel centres covers whole pixels: with a cell 15 high it runs at
    // 1.5 and 13.5, which are rows 1 and 13, the first and last of the fill.
    cairo_set_line_width(cr, 1);
    SetColour(cr, Darker(colour));
    cairo_stroke(cr);
    Label(cr, labels[i], x + cw / 2.0, ch / 2.0, cw - 4, ch - 5, {1, 1, 1});
  }
  return canvas.Take();
}

Image DrawBanner(int w, int h, const Rgb& background, const Rgb& colour, const std::string& text) {
  Canvas canvas(w, h);
  cairo_t* cr = canvas.cr();
  SetColour(cr, background);
  cairo_paint(cr);
  Label(cr, text, w / 2.0, h / 2.0, w - 6, h * 0.6, colour);
  return canvas.Take();
}

// A pointing hand: white with a black outline; the hot spot is the fingertip.
Image DrawHand(int* hot_x, int* hot_y) {
  Canvas canvas(32, 32);
  cairo_t* cr = canvas.cr();
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The first two points are the fingertip, in row 1 from column 10 to 13. The hot spot (11, 1)
  // set below lies on that edge, so the two must be changed together.
  const double points[][2] = {{10, 1},  {13, 1},  {13, 11}, {16, 10}, {19, 11}, {22, 12}, {25, 14},
                              {25, 22}, {22, 28}, {12, 28}, {5, 20},  {4, 16},  {6, 15},  {10, 18}};
  // The half-pixel shift puts the outline on pixel centres.
  cairo_move_to(cr, points[0][0] + 0.5, points[0][1] + 0.5);
  for (const auto& p : points) cairo_line_to(cr, p[0] + 0.5, p[1] + 0.5);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  *hot_x = 11;
  *hot_y = 1;
  return canvas.Take();
}

// Low byte first, as the Windows file formats require; bits above the sixteenth are dropped.
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The image as an icon or cursor entry: a 32-bit DIB of double height and its AND mask.
Bytes IconDib(const Image& image) {
  Bytes out;
  const int w = image.width, h = image.height;
  // The mask has one bit a pixel and its rows are padded to 32 bits: 16 pixels take 4 bytes, 48
  // take 8.
  const int mask_row = ((w + 31) / 32) * 4;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(w));
  // The height counts the colour rows and the mask rows together; the directory entry in IconFile
  // carries the real height.
  Put32(out, static_cast<std::uint32_t>(2 * h));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(w * h * 4 + mask_row * h));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  // DIB rows are stored bottom up, for the mask below as well.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) Put32(out, image.bgra[static_cast<size_t>(y) * w + x]);
  // A set mask bit means transparent, here a pixel with alpha below 128. The highest bit is the
  // leftmost pixel: x = 10 sets 0x20 in byte 1.
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(static_cast<size_t>(mask_row), 0);
    for (int x = 0; x < w; ++x)
      if ((image.bgra[static_cast<size_t>(y) * w + x] >> 24) < 128)
        row[static_cast<size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// An icon (type 1) or cursor (type 2) file; a cursor's hot spot takes the planes/depth fields.
Bytes IconFile(const std::vector<Image>& images, int type, int hot_x, int hot_y) {
  Bytes out;
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(type));
  Put16(out, static_cast<std::uint32_t>(images.size()));
  // The DIBs are built before the directory, because its entries state their sizes and offsets.
  std::vector<Bytes> dibs;
  for (const auto& image : images) dibs.push_back(IconDib(image));
  // The data begins after the 6-byte header and 16 bytes an entry, so with two images the first is
  // at 38.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // The field is one byte: a width of 256 would be stored as 0, which the format reads as 256.
    out.push_back(static_cast<std::uint8_t>(images[i].width));
    out.push_back(static_cast<std::uint8_t>(images[i].height));
    out.push_back(0);
    out.push_back(0);
    Put16(out, type == 1 ? 1 : static_cast<std::uint32_t>(hot_x));
    Put16(out, type == 1 ? 32 : static_cast<std::uint32_t>(hot_y));
    Put32(out, static_cast<std::uint32_t>(dibs[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(dibs[i].size());
  }
  for (const auto& dib : dibs) out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

Bytes BitmapFile(const Image& image, int depth) {
  const int w = image.width, h = image.height;
  // Rows are padded to a multiple of four bytes: at 24 bits a width of 5 needs 15 bytes and takes
  // 16.
  const int row = depth == 32 ? w * 4 : ((w * 3 + 3) / 4) * 4;
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels.
  Put32(out, static_cast<std::uint32_t>(54 + row * h));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(w));
  // A positive height tells readers that the rows are stored bottom up, as the loop below writes
  // them.
  Put32(out, static_cast<std::uint32_t>(h));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(depth));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(row * h));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    Bytes line;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = image.bgra[static_cast<size_t>(y) * w + x];
      line.push_back(static_cast<std::uint8_t>(p));
      line.push_back(static_cast<std::uint8_t>(p >> 8));
      line.push_back(static_cast<std::uint8_t>(p >> 16));
      // At 24 bits alpha is dropped. Nothing is lost, since strips and banners paint their whole
      // canvas with an opaque colour first.
      if (depth == 32) line.push_back(static_cast<std::uint8_t>(p >> 24));
    }
    line.resize(static_cast<size_t>(row), 0);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

void ParseSize(const std::string& text, int* w, int* h) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw std::runtime_error("bad size '" + text + "'");
  *w = std::stoi(text.substr(0, x));
  *h = std::stoi(text.substr(x + 1));
  // For a strip this limits one cell; the whole picture is wider by the number of labels.
  if (*w <= 0 || *h <= 0 || *w > 1024 || *h > 1024)
    throw std::runtime_error("bad size '" + text + "'");
}

// Empty parts in the middle are kept: "a,,b" gives three, and in a strip the middle one becomes a
// button without a label. A separator at the very end adds no part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Writes beside the target and then renames, so a half-written picture does not appear under its
// final name.
void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  const auto temporary = path.string() + ".tmp";
  {
    // The enclosing scope closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

// Returns 2 for wrong usage, 1 for a failure and 0 on success. The first bad line ends the run:
// pictures already written stay, but pictures.list is only written once all lines have succeeded.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: krpictures <pictures.txt> <output folder>\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[2];
  std::ifstream list(argv[1]);
  if (!list) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  std::string line;
  int number = 0;
  std::string written;
  try {
    while (std::getline(list, line)) {
      // Blank and comment lines count too, so the number in a message matches the line in the list
      // file.
      ++number;
      std::istringstream words(line);
      std::string kind, file;
      if (!(words >> kind) || kind[0] == '#') continue;
      // Keeps the result under the output folder: joining an absolute path would discard out_dir.
      // Two dots are refused anywhere, even in "a..b".
      if (!(words >> file) || file.find("..") != std::string::npos || file[0] == '/')
        throw std::runtime_error("bad file name");
      Bytes bytes;
      if (kind == "icon") {
        std::string shape, colour, label;
        if (!(words >> shape >> colour >> label)) throw std::runtime_error("icon needs 3 fields");
        const Rgb c = ParseColour(colour);
        // Both sizes are drawn separately rather than scaled, so lines and label are fitted to
        // each.
        bytes = IconFile({DrawIcon(16, shape, c, label), DrawIcon(32, shape, c, label)}, 1, 0, 0);
      } else if (kind == "strip" || kind == "banner") {
        std::string size, mask, colour, text;
        int depth = 0, w = 0, h = 0;
        if (!(words >> size >> depth >> mask >> colour >> text) || (depth != 24 && depth != 32))
          throw std::runtime_error(kind + " needs 5 fields and a depth of 24 or 32");
        ParseSize(size, &w, &h);
        if (kind == "strip") {
          bytes = BitmapFile(
              DrawStrip(w, h, ParseColour(mask), ParseColour(colour), Split(text, ',')), depth);
        } else {
          // Fields are split at white space, so a banner text writes its spaces as underscores.
          // Strip labels keep theirs.
          for (char& ch : text)
            if (ch == '_') ch = ' ';
          bytes = BitmapFile(DrawBanner(w, h, ParseColour(mask), ParseColour(colour), text), depth);
        }
      } else if (kind == "cursor") {
        std::string which;
        if (!(words >> which) || which != "hand") throw std::runtime_error("unknown cursor");
        int hot_x = 0, hot_y = 0;
        // Drawn in its own statement because DrawHand sets the hot spot that IconFile takes next.
        Image hand = DrawHand(&hot_x, &hot_y);
        bytes = IconFile({hand}, 2, hot_x, hot_y);
      } else {
        throw std::runtime_error("unknown kind '" + kind + "'");
      }
      Write(out_dir / file, bytes);
      written += file + "\n";
    }
    Write(out_dir / "pictures.list", Bytes(written.begin(), written.end()));
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ":" << number << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps the faces it reads for the life of the process, out of the leak checker's
// sight.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
