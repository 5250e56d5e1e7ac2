// MMS media against their baselines, in one run:
// - one page picture from a 12-megapixel JPEG (into 640 x 480 at quality 50) against one decode,
//   scale and encode of the same file with the platform's pictures; with the peak resident size
//   during each (goal: at most 2.5 times the baseline);
// - reading writer-built requests of 0.1, 1 and 10 MB (pages of text and small sounds) against one
//   linear pass over the same bytes that finds every delimiter and decodes every body (goals: the
//   10 MB ratio within twice the 0.1 MB one, so reading stays linear; every ratio at most 40; the
//   wall time of reading within 1.5 times its CPU time, so sounds never wait on files);
// - building requests of 1,000 to 20,000 pages (a text each, one picture and one sound shared by
//   every page under the same names) (goal: 20,000 pages within 20 times 1,000, so linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/mms/MmsSlideList.h"
#include "platform/framework/atl_base64.h"
#include "platform/gdi/picture.h"

namespace {

std::string g_root;
std::string g_jpeg;
std::map<int, std::string> g_requests;  // by size in units of 100 KB
std::map<int, MmsSlideList> g_lists;    // by pages, for the writer

// The peak resident size since the last reset, in MB (Linux keeps it per process).
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

void Setup() {
  char pattern[] = "/tmp/kr-mms-bench-XXXXXX";
  g_root = mkdtemp(pattern);
  setenv("KR_ROOT", g_root.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  });
  // A photo-like 4000 x 3000 picture: smooth gradients with some grain.
  const int width = 4000, height = 3000;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const int grain = static_cast<int>((seed >> 16) & 15);
      p[0] = static_cast<std::uint8_t>((x * 255 / width + grain) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y * 255 / height + grain) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x + y) * 255 / (width + height)) & 0xFF);
      p[3] = 255;
    }
  auto bytes = platform::Picture(width, height, std::move(rgba)).EncodeJpeg(90);
  g_jpeg = g_root + "/photo.jpg";
  std::ofstream(g_jpeg, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()),
             static_cast<std::streamsize>(bytes->size()));

  // Requests of pages with a text and a small sound, built by the writer.
  const std::string sound = g_root + "/tone.amr";
  std::string tone(2048, '\0');
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<char>(i * 31);
  std::ofstream(sound, std::ios::binary) << tone;
  Mm7Writer writer;
  writer.LoadTemplate(MM7_TEMPLATE_PATH);
  for (int units : {1, 10, 100}) {
    MmsSlideList list;
    list.SetAdvancedMode(true);
    list.AddRecipient("+4917012345", MmsSlideList::kTo);
    std::string request;
    while (request.size() < static_cast<std::size_t>(units) * 100000) {
      for (int i = 0; i < 16; ++i) {
        const int page = list.AddSlide();
        MmsSlide& slide = list.GetSlide(page);
        slide.SetDuration(5);
        slide.SetText(std::string(300, static_cast<char>('a' + page % 26)),
                      "text" + std::to_string(page) + ".txt");
        slide.SetAudioFromFile(sound, "tone" + std::to_string(page), "amr");
      }
      request = writer.Build(list);
    }
    g_requests[units] = request;
  }

  // Presentations for the writer: every page shows the same small picture and plays the same
  // sound (one logo, one jingle), so the names repeat on every page.
  const std::string logo = g_root + "/logo.jpg";
  {
    std::vector<std::uint8_t> pixels(32 * 24 * 4, 200);
    platform::Picture(32, 24, std::move(pixels)).SaveJpeg(logo, 80);
  }
  for (int pages : {1000, 2000, 5000, 10000, 20000}) {
    MmsSlideList& list = g_lists[pages];
    list.SetAdvancedMode(true);
    list.AddRecipient("+4917012345", MmsSlideList::kTo);
    MmsSlide first;
    first.SetImageFromFile(logo, "logo");
    first.SetAudioFromFile(sound, "jingle", "amr");
    for (int i = 0; i < pages; ++i) {
      MmsSlide& slide = list.GetSlide(list.AddSlide());
      slide = first;
      slide.SetDuration(5);
      slide.SetText("Page " + std::to_string(i + 1), "text" + std::to_string(i) + ".txt");
    }
  }
}

void BM_PictureBaseline(benchmark::State& state) {
  ResetPeak();
  for (auto _ : state) {
    auto picture = platform::Picture::LoadFile(g_jpeg);
    auto scaled = picture->Scaled(640, 480);
    auto jpeg = scaled->EncodeJpeg(50);
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["peak_rss_mb"] = PeakMb();
}

void BM_SetImageFromFile(benchmark::State& state) {
  ResetPeak();
  for (auto _ : state) {
    MmsSlide slide;
    slide.SetImageOptions(50, 640, 480, false);
    if (!slide.SetImageFromFile(g_jpeg, "photo")) state.SkipWithError("the picture did not load");
    benchmark::DoNotOptimize(slide.GetImage()->GetEncodedData().data());
  }
  state.counters["peak_rss_mb"] = PeakMb();
}

void BM_Parse(benchmark::State& state) {
  const std::string& request = g_requests[static_cast<int>(state.range(0))];
  for (auto _ : state) {
    MmsSlideList list;
    Mm7Reader reader;
    reader.Parse(request, Mm7Writer::kSoapBoundary, list);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}

void BM_LinearPass(benchmark::State& state) {
  const std::string& request = g_requests[static_cast<int>(state.range(0))];
  const std::string delimiter = std::string("\n--") + Mm7Writer::kSoapBoundary;
  std::string out(request.size(), '\0');
  for (auto _ : state) {
    std::size_t decoded = 0;
    for (std::size_t at = request.find(delimiter); at != std::string::npos;) {
      const std::size_t body = request.find("\n\n", at + delimiter.size());
      const std::size_t next = request.find(delimiter, at + delimiter.size());
      if (body != std::string::npos && (next == std::string::npos || body < next)) {
        const std::size_t end = next == std::string::npos ? request.size() : next;
        int length = static_cast<int>(out.size());
        Base64Decode(request.data() + body + 2, static_cast<int>(end - body - 2),
                     reinterpret_cast<BYTE*>(out.data()), &length);
        decoded += static_cast<std::size_t>(length);
      }
      at = next;
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * request.size()));
}

void BM_Build(benchmark::State& state) {
  const MmsSlideList& list = g_lists[static_cast<int>(state.range(0))];
  Mm7Writer writer;
  writer.LoadTemplate(MM7_TEMPLATE_PATH);
  for (auto _ : state) benchmark::DoNotOptimize(writer.Build(list).size());
}

BENCHMARK(BM_PictureBaseline)->Unit(benchmark::kMillisecond);
// Every size runs warm (its request buffer written more than once), as the small ones do.
BENCHMARK(BM_Build)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->MinTime(2)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_SetImageFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearPass)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Keeps every run's time, then prints the ratios the goals are about.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      times_[name] = run.GetAdjustedRealTime();
      cpu_[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const std::string& a, const std::string& b) {
      return times_.count(a) && times_.count(b) && times_[b] > 0 ? times_[a] / times_[b] : 0.0;
    };
    const double picture = ratio("BM_SetImageFromFile", "BM_PictureBaseline");
    std::printf("\npicture: SetImageFromFile %.1f ms, baseline %.1f ms, ratio %.2f (goal <= 2.5)\n",
                times_["BM_SetImageFromFile"], times_["BM_PictureBaseline"], picture);
    const char* sizes[] = {"1", "10", "100"};
    const char* labels[] = {"0.1 MB", "1 MB", "10 MB"};
    double first = 0, last = 0;
    for (int i = 0; i < 3; ++i) {
      const double r =
          ratio(std::string("BM_Parse/") + sizes[i], std::string("BM_LinearPass/") + sizes[i]);
      const std::string parse = std::string("BM_Parse/") + sizes[i];
      const double wall = cpu_[parse] > 0 ? times_[parse] / cpu_[parse] : 0.0;
      std::printf(
          "reading %s: ratio %.2f to the linear pass (goal <= 40), wall %.2f times CPU (goal <= "
          "1.5)\n",
          labels[i], r, wall);
      if (i == 0) first = r;
      if (i == 2) last = r;
    }
    std::printf("linear: the 10 MB ratio is %.2f times the 0.1 MB one (goal <= 2)\n",
                first > 0 ? last / first : 0.0);
    std::printf("writer: 1,000 pages %.1f ms, 20,000 pages %.1f ms, ratio %.2f (goal <= 20)\n",
                times_["BM_Build/1000"], times_["BM_Build/20000"],
                ratio("BM_Build/20000", "BM_Build/1000"));
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
