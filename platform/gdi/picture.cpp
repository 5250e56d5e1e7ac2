// Pictures through gdk-pixbuf.
#include "platform/gdi/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

// Outside data: refuse files and pictures too large to be real messages' pictures.
constexpr std::size_t kMaxPictureBytes = Picture::kMaxBytes;
constexpr long long kMaxPixels = 1LL << 26;

struct PictureAccess {
  static void SetFormat(Picture& p, std::string f) { p.format_ = std::move(f); }
};

namespace {

std::optional<Picture> FromPixbuf(GdkPixbuf* pixbuf) {
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = data + static_cast<std::size_t>(y) * stride + x * channels;
      std::uint8_t* o = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = channels == 4 ? p[3] : 255;
    }
  return Picture(w, h, std::move(rgba));
}

// A pixbuf sharing the picture's pixels (valid while the picture lives).
GdkPixbuf* Wrap(const Picture& p) {
  return gdk_pixbuf_new_from_data(p.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, p.width(),
                                  p.height(), p.width() * 4, nullptr, nullptr);
}

std::optional<std::vector<std::uint8_t>> Save(GdkPixbuf* pixbuf, const char* type, const char* key,
                                              const char* value) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean ok =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, key, value, nullptr);
  if (!ok) {
    if (error) {
      std::fprintf(stderr, "picture: %s encoding failed: %s\n", type, error->message);
      g_error_free(error);
    }
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(gdi::FileName(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// Pictures from outside are decoded only in the five formats the system knows, each recognised by
// its first bytes, so no other installed loader ever sees outside data.
const char* LoaderFor(const std::uint8_t* d, std::size_t size) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return size >= magic.size() && std::equal(magic.begin(), magic.end(), d);
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'}))
    return "gif";
  if (starts({'B', 'M'})) return "bmp";
  if (starts({0x00, 0x00, 0x01, 0x00})) return "ico";
  return nullptr;
}

std::uint32_t Le32(const std::uint8_t* d) {
  return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* d) {
  return static_cast<std::uint16_t>(d[0] | (d[1] << 8));
}

// A BMP header is believed only as far as the file's own bytes can back it: the decoder sizes
// its colour table and its pixels from the header before it reads them, so a file of a few dozen
// bytes could otherwise make it allocate gigabytes. A palette whose size the header states must
// lie within the file (one it leaves implied may be short, as some writers leave it), and so must
// the rows the header claims (for run-length files, a run of two bytes gives at most 255 pixels;
// a little more is allowed for the escapes that skip pixels, and small pictures pass whatever
// their bytes).
bool BmpHeaderFits(const std::uint8_t* d, std::size_t size) {
  if (size < 18) return false;
  // The decoder reads up to the bits' offset before it looks at them.
  if (Le32(d + 10) > size) return false;
  const std::uint32_t header = Le32(d + 14);
  if (header < 12 || header > size - 14) return false;
  const std::uint64_t after_header = size - 14 - header;
  std::uint64_t width = 0, height = 0, colours = 0;
  unsigned bpp = 0;
  std::uint32_t compression = 0;
  if (header == 12) {  // the old core header: 16-bit sizes, an implied palette, no compression
    width = Le16(d + 18);
    height = Le16(d + 20);
    bpp = Le16(d + 24);
  } else {
    if (header < 16) return false;
    const auto w = static_cast<std::int32_t>(Le32(d + 18));
    const auto h = static_cast<std::int32_t>(Le32(d + 22));
    width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(w)));
    height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(h)));
    bpp = Le16(d + 28);
    if (header >= 20) compression = Le32(d + 30);
    if (header >= 36) colours = Le32(d + 46);
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (width == 0 || height == 0 || width * height > static_cast<std::uint64_t>(kMaxPixels))
    return false;
  if (colours * 4 > after_header) return false;
  constexpr std::uint32_t kRle8 = 1, kRle4 = 2;
  // Run-length files may end a picture, or skip over it, early: the rest keeps the first colour.
  // A small picture so written is allowed whatever its bytes.
  constexpr std::uint64_t kAnyRunLength = 1u << 16;
  if (compression == kRle8 || compression == kRle4)
    return width * height <= std::max(after_header * 256, kAnyRunLength);
  const std::uint64_t row = (width * bpp + 31) / 32 * 4;
  return row * height <= after_header;
}

// ---- bicubic resampling ----
// A separable cubic filter (Keys, a = -0.5) over premultiplied pixels, so transparent pixels lend
// no colour to their neighbours. When an axis shrinks, the kernel is widened by the shrink factor
// and so averages every source pixel it covers.

float Cubic(float x) {
  x = std::fabs(x);
  if (x < 1) return (1.5f * x - 2.5f) * x * x + 1;
  if (x < 2) return ((-0.5f * x + 2.5f) * x - 4) * x + 2;
  return 0;
}

// For each output position along one axis, `taps` source indices (clamped to the edge) and their
// weights, which sum to 1.
struct AxisFilter {
  int taps = 0;
  std::vector<int> index;
  std::vector<float> weight;
};

AxisFilter MakeAxisFilter(int in, int out) {
  const double scale = static_cast<double>(out) / in;
  const double spread = scale < 1 ? 1 / scale : 1;
  const double radius = 2 * spread;
  AxisFilter f;
  f.taps = static_cast<int>(std::ceil(2 * radius)) + 1;
  f.index.resize(static_cast<std::size_t>(out) * f.taps);
  f.weight.resize(f.index.size());
  for (int o = 0; o < out; ++o) {
    const double center = (o + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::floor(center - radius)) + 1;
    double sum = 0;
    for (int t = 0; t < f.taps; ++t) {
      const double w = Cubic(static_cast<float>((first + t - center) / spread));
      f.index[static_cast<std::size_t>(o) * f.taps + t] = std::clamp(first + t, 0, in - 1);
      f.weight[static_cast<std::size_t>(o) * f.taps + t] = static_cast<float>(w);
      sum += w;
    }
    for (int t = 0; t < f.taps; ++t)
      f.weight[static_cast<std::size_t>(o) * f.taps + t] /= static_cast<float>(sum);
  }
  return f;
}

std::vector<std::uint8_t> ScaleBicubic(const std::vector<std::uint8_t>& rgba, int in_w, int in_h,
                                       int out_w, int out_h) {
  const AxisFilter fx = MakeAxisFilter(in_w, out_w);
  const AxisFilter fy = MakeAxisFilter(in_h, out_h);
  const std::size_t mid_stride = static_cast<std::size_t>(out_w) * 4;
  // Rows of the source, each already filtered across: in_h rows of out_w pixels.
  std::vector<float> mid(mid_stride * in_h);
  std::vector<float> row(static_cast<std::size_t>(in_w) * 4);
  for (int y = 0; y < in_h; ++y) {
    const std::uint8_t* src = &rgba[static_cast<std::size_t>(y) * in_w * 4];
    for (int x = 0; x < in_w; ++x) {
      const float a = src[x * 4 + 3];
      const float k = a / 255.0f;
      row[x * 4 + 0] = src[x * 4 + 0] * k;
      row[x * 4 + 1] = src[x * 4 + 1] * k;
      row[x * 4 + 2] = src[x * 4 + 2] * k;
      row[x * 4 + 3] = a;
    }
    float* out = &mid[static_cast<std::size_t>(y) * mid_stride];
    for (int o = 0; o < out_w; ++o) {
      const int* index = &fx.index[static_cast<std::size_t>(o) * fx.taps];
      const float* weight = &fx.weight[static_cast<std::size_t>(o) * fx.taps];
      float acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < fx.taps; ++t) {
        const float* p = &row[static_cast<std::size_t>(index[t]) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += weight[t] * p[c];
      }
      for (int c = 0; c < 4; ++c) out[o * 4 + c] = acc[c];
    }
  }
  std::vector<std::uint8_t> result(static_cast<std::size_t>(out_w) * out_h * 4);
  std::vector<float> acc(mid_stride);
  for (int o = 0; o < out_h; ++o) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int t = 0; t < fy.taps; ++t) {
      const float w = fy.weight[static_cast<std::size_t>(o) * fy.taps + t];
      if (w == 0) continue;
      const float* p =
          &mid[static_cast<std::size_t>(fy.index[static_cast<std::size_t>(o) * fy.taps + t]) *
               mid_stride];
      for (std::size_t i = 0; i < mid_stride; ++i) acc[i] += w * p[i];
    }
    std::uint8_t* out = &result[static_cast<std::size_t>(o) * mid_stride];
    for (int x = 0; x < out_w; ++x) {
      // The cubic lobes overshoot at hard edges: keep alpha in range and colour within alpha.
      const float a = std::clamp(acc[x * 4 + 3], 0.0f, 255.0f);
      if (a < 0.5f) continue;  // stays transparent black
      for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(acc[x * 4 + c], 0.0f, a) * 255.0f / a;
        out[x * 4 + c] = static_cast<std::uint8_t>(std::lround(v));
      }
      out[x * 4 + 3] = static_cast<std::uint8_t>(std::lround(a));
    }
  }
  return result;
}

}  // namespace

Picture::Picture(int width, int height, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {}

namespace {

// What the decoder's size callback needs: the box to fit into (0 x 0: the picture's own size) and
// where it leaves the picture's own size.
struct DecodeSize {
  int boxWidth = 0;
  int boxHeight = 0;
  int fullWidth = 0;
  int fullHeight = 0;
};

std::optional<Picture> Decode(const void* data, std::size_t size, DecodeSize* wanted) {
  if (!data || size == 0 || size > kMaxPictureBytes) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  const char* type = LoaderFor(static_cast<const std::uint8_t*>(data), size);
  if (!type) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  if (std::string_view(type) == "bmp" &&
      !BmpHeaderFits(static_cast<const std::uint8_t*>(data), size)) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return std::nullopt;
  }
  // The size is known from the header, before the decoder allocates the pixels: a small file
  // that claims a huge picture is stopped there (a size of 0 tells the decoder to give up). A
  // smaller size asked there lets the JPEG decoder work at a reduced scale.
  g_signal_connect(
      loader, "size-prepared",
      G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer user) {
        if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels) {
          gdk_pixbuf_loader_set_size(l, 0, 0);
          return;
        }
        auto* wanted = static_cast<DecodeSize*>(user);
        wanted->fullWidth = width;
        wanted->fullHeight = height;
        if (wanted->boxWidth <= 0 || wanted->boxHeight <= 0) return;
        if (width <= wanted->boxWidth && height <= wanted->boxHeight) return;
        const double factor = std::min(static_cast<double>(wanted->boxWidth) / width,
                                       static_cast<double>(wanted->boxHeight) / height);
        gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(width * factor)),
                                   std::max(1, static_cast<int>(height * factor)));
      }),
      wanted);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  if (error) g_error_free(error);
  std::optional<Picture> picture;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) picture = FromPixbuf(pixbuf);
  if (picture) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format) {
      gchar* name = gdk_pixbuf_format_get_name(format);
      PictureAccess::SetFormat(*picture, name ? name : "");
      g_free(name);
    }
  } else {
    SetLastError(ERROR_INVALID_DATA);
  }
  g_object_unref(loader);
  return picture;
}

}  // namespace

std::optional<Picture> Picture::LoadMemory(const void* data, std::size_t size) {
  DecodeSize own;
  return Decode(data, size, &own);
}

std::optional<Picture> Picture::LoadMemoryFitted(const void* data, std::size_t size, int maxWidth,
                                                 int maxHeight, int* fullWidth, int* fullHeight) {
  DecodeSize wanted;
  wanted.boxWidth = maxWidth;
  wanted.boxHeight = maxHeight;
  auto picture = Decode(data, size, &wanted);
  if (picture) {
    if (fullWidth) *fullWidth = wanted.fullWidth;
    if (fullHeight) *fullHeight = wanted.fullHeight;
  }
  return picture;
}

std::optional<Picture> Picture::LoadFile(const std::string& path) {
  std::ifstream in(gdi::FileName(path), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::vector<char> bytes;
  in.seekg(0, std::ios::end);
  auto length = in.tellg();
  if (length < 0 || static_cast<std::size_t>(length) > kMaxPictureBytes) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  in.seekg(0);
  bytes.resize(static_cast<std::size_t>(length));
  in.read(bytes.data(), length);
  return LoadMemory(bytes.data(), bytes.size());
}

std::optional<Picture> Picture::FromBitmap(HBITMAP bitmap) {
  std::lock_guard lock(gdi::Lock());
  auto b = gdi::FindAs<gdi::Bitmap>(bitmap, gdi::Kind::kBitmap);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  if (b->sync_depth == 0) b->Pull();
  bool alpha = false;
  if (b->dib && b->bits_per_pixel == 32)
    for (auto p : b->pixels) alpha = alpha || (p >> 24) != 0;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(b->width) * b->height * 4);
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) {
      std::uint32_t p = b->Row(y)[x];
      unsigned a = alpha ? p >> 24 : 255;
      auto un = [&](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      std::uint8_t* o = &rgba[(static_cast<std::size_t>(y) * b->width + x) * 4];
      o[0] = static_cast<std::uint8_t>(un((p >> 16) & 0xFF));
      o[1] = static_cast<std::uint8_t>(un((p >> 8) & 0xFF));
      o[2] = static_cast<std::uint8_t>(un(p & 0xFF));
      o[3] = static_cast<std::uint8_t>(a);
    }
  return Picture(b->width, b->height, std::move(rgba));
}

std::optional<Picture> Picture::Scaled(int width, int height, ScaleQuality quality) const {
  if (width < 1 || height < 1 || empty() || static_cast<long long>(width) * height > kMaxPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  if (quality == ScaleQuality::kBicubic) {
    Picture out(width, height, ScaleBicubic(rgba_, width_, height_, width, height));
    out.format_ = format_;
    return out;
  }
  GdkPixbuf* source = Wrap(*this);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(source);
  if (!scaled) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  auto out = FromPixbuf(scaled);
  g_object_unref(scaled);
  if (out) PictureAccess::SetFormat(*out, format_);
  return out;
}

std::optional<std::vector<std::uint8_t>> Picture::EncodeJpeg(int quality) const {
  if (empty() || quality < 0 || quality > 100) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // JPEG has no alpha: lay the picture on white.
  GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width_, height_);
  int stride = gdk_pixbuf_get_rowstride(rgb);
  guchar* data = gdk_pixbuf_get_pixels(rgb);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
      guchar* o = data + static_cast<std::size_t>(y) * stride + x * 3;
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<guchar>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
    }
  std::string q = std::to_string(quality);
  auto out = Save(rgb, "jpeg", "quality", q.c_str());
  g_object_unref(rgb);
  return out;
}

std::optional<std::vector<std::uint8_t>> Picture::EncodePng() const {
  if (empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  GdkPixbuf* pixbuf = Wrap(*this);
  auto out = Save(pixbuf, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return out;
}

bool Picture::SaveJpeg(const std::string& path, int quality) const {
  auto bytes = EncodeJpeg(quality);
  return bytes && WriteAll(path, *bytes);
}

bool Picture::SavePng(const std::string& path) const {
  auto bytes = EncodePng();
  return bytes && WriteAll(path, *bytes);
}

HBITMAP Picture::CreateBitmap() const {
  if (empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  std::lock_guard lock(gdi::Lock());
  auto* out = static_cast<std::uint32_t*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) {
    const std::uint8_t* p = &rgba_[i * 4];
    unsigned a = p[3];
    auto pm = [&](unsigned c) { return (c * a + 127) / 255; };
    out[i] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
  }
  return bitmap;
}

}  // namespace platform
