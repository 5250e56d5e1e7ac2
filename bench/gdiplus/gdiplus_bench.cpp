// The composer's picture path, load -> high-quality bicubic shrink to 640 x 480 -> JPEG at
// quality 75, once through the GDI+ subset (bitmap, graphics, encoder) and once straight through
// platform::Picture, in the same run; prints both times and their ratio (goal: at most 1.1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/base/codepage.h"
#include "platform/gdi/picture.h"
#include "platform/gdiplus/gdiplus.h"

namespace {

// Runs two routes over the same source JPEG, each iteration loading the file, shrinking it and
// saving the result, so file access counts in both times. main creates a folder for this process,
// sets the shared paths and writes the source once before any benchmark runs. Each route
// overwrites its own output file. Afterwards main picks the two times out of the reporter and
// prints their ratio if both ran.
constexpr int kWidth = 4000, kHeight = 3000;

std::filesystem::path g_folder;
std::string g_source, g_out_gdiplus, g_out_direct;

// A photo-like 4000 x 3000 picture: smooth colour gradients with fine texture, so the decoder and
// the filter do the work a camera picture gives them.
void WriteSourcePicture() {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  // The fixed seed gives the same grain, and so the same picture, on every run.
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Takes five of the upper bits, since the low bits of such a generator repeat quickly, and
      // shifts 0..31 to -16..15.
      const int grain = static_cast<int>((noise >> 16) & 31) - 16;
      std::uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      // Grain can push a gradient out of range: -16 at the left edge becomes 0, and 254 + 15 = 269
      // at the right edge becomes 255. A bare cast would wrap and leave bright or dark specks.
      auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(x * 255 / kWidth + grain);
      p[1] = clamp(y * 255 / kHeight + grain);
      // A checkerboard of 40-pixel squares at 64 and 192, which gives the filter hard edges
      // besides the gradients.
      p[2] = clamp(((x / 40 + y / 40) % 2) * 128 + 64 + grain);
      p[3] = 255;
    }
  if (!platform::Picture(kWidth, kHeight, std::move(rgba)).SaveJpeg(g_source, 90)) {
    std::fprintf(stderr, "cannot write %s\n", g_source.c_str());
    std::exit(1);
  }
}

CLSID JpegEncoder() {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  // size is in bytes and also covers the strings the entries point to, so it is more than count
  // structures. The buffer must live until the loop is done; the CLSID is returned by value.
  std::vector<BYTE> buffer(size);
  auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, info);
  for (UINT i = 0; i < count; ++i)
    if (std::u16string(info[i].MimeType) == u"image/jpeg") return info[i].Clsid;
  return CLSID{};
}

void BM_ThroughGdiplus(benchmark::State& state) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // Startup, name conversion and encoder lookup stay outside the timed loop. The bitmaps live
  // inside it, so they are gone before GdiplusShutdown.
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  const std::u16string source = platform::Cp1252ToUtf16(g_source);
  const std::u16string out = platform::Cp1252ToUtf16(g_out_gdiplus);
  const CLSID jpeg = JpegEncoder();
  // parameters keeps only a pointer to this value, so it must outlive every Save. It matches the
  // 75 used by the direct route.
  long quality = 75;
  Gdiplus::EncoderParameters parameters{
      1, {{Gdiplus::EncoderQuality, 1, Gdiplus::EncoderParameterValueTypeLong, &quality}}};
  for (auto _ : state) {
    Gdiplus::Bitmap picture(source.c_str());
    Gdiplus::Bitmap shrunk(640, 480, picture.GetPixelFormat());
    {
      // The inner block ends the Graphics before Save, so drawing on the bitmap is finished by
      // then.
      Gdiplus::Graphics graphics(&shrunk);
      graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
      graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      graphics.DrawImage(&picture, 0, 0, 640, 480);
    }
    if (shrunk.Save(out.c_str(), &jpeg, &parameters) != Gdiplus::Ok)
      state.SkipWithError("GDI+ save failed");
  }
  Gdiplus::GdiplusShutdown(token);
}

void BM_PictureDirect(benchmark::State& state) {
  for (auto _ : state) {
    auto picture = platform::Picture::LoadFile(g_source);
    // Both sizes are 4:3, so the picture shrinks by 6.25 in each direction without distortion.
    auto shrunk = picture->Scaled(640, 480, platform::ScaleQuality::kBicubic);
    if (!shrunk || !shrunk->SaveJpeg(g_out_direct, 75)) state.SkipWithError("save failed");
  }
}

// UseRealTime measures wall time, which includes waiting for files and work on other threads. Both
// routes need the same options to stay comparable.
BENCHMARK(BM_ThroughGdiplus)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PictureDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_folder = std::filesystem::temp_directory_path() /
             ("kr_gdiplus_bench_" + std::to_string(static_cast<long>(getpid())));
  std::filesystem::create_directories(g_folder);
  g_source = (g_folder / "source.jpg").string();
  g_out_gdiplus = (g_folder / "gdiplus.jpg").string();
  g_out_direct = (g_folder / "direct.jpg").string();
  WriteSourcePicture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Names carry the run options after the function's name.
  auto time_of = [&reporter](const std::string& name) {
    // Matches the start of the key; the slash keeps a longer function name with the same beginning
    // from matching. A benchmark that did not run gives 0.0.
    for (const auto& [key, time] : reporter.times_)
      if (key.rfind(name + "/", 0) == 0) return time;
    return 0.0;
  };
  const double through = time_of("BM_ThroughGdiplus");
  const double direct = time_of("BM_PictureDirect");
  // 110 ms through GDI+ against 100 ms direct would print 1.100, just at the goal.
  if (through > 0 && direct > 0)
    std::printf("GDI+ subset %.1f ms, picture code %.1f ms, ratio %.3f (goal <= 1.1)\n", through,
                direct, through / direct);
  benchmark::Shutdown();
  std::filesystem::remove_all(g_folder);
  return 0;
}
