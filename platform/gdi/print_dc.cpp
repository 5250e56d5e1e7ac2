// Printer DCs: one page bitmap at a time, spooled as PNG sheets.
#include "platform/gdi/print_dc.h"

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/print_geometry.h"
#include "platform/gdi/printers.h"
#include "platform/gdi/text.h"

namespace platform::print {
namespace {

// Sizes are stored portrait, so Geometry swaps them for landscape. They share the unit of the
// custom sizes it accepts: Letter is 2159 by 2794, that is 215.9 by 279.4 mm.
struct Paper {
  int id;
  int width, length;  // tenths of a millimetre
};
constexpr Paper kPapers[] = {{DMPAPER_LETTER, 2159, 2794},
                             {DMPAPER_LEGAL, 2159, 3556},
                             {DMPAPER_A4, 2100, 2970},
                             {DMPAPER_A5, 1480, 2100}};
// Caps the whole sheet, margins included, at 50,331,648 pixels. A4 at 600 dpi is 4961 by 7016,
// about 34.8 million, and passes; a sheet one metre square at 300 dpi is 11811 by 11811, about
// 139.5 million, and is refused.
constexpr long long kMaxPagePixels = 48LL << 20;

// An inch is 254 tenths of a millimetre, and adding 127 rounds to the nearest pixel. A4's width at
// 300 dpi gives (2100 * 300 + 127) / 254 = 2480.
int Pixels(int tenths_mm, int dpi) {
  return static_cast<int>((static_cast<long long>(tenths_mm) * dpi + 127) / 254);
}

}  // namespace

bool PaperKnown(int paper) {
  return std::any_of(std::begin(kPapers), std::end(kPapers),
                     [&](const Paper& p) { return p.id == paper; });
}

bool ResolutionKnown(int dpi) {
  return dpi >= 72 && dpi <= 600;
}

// Works out the sheet and its printable area in pixels, or returns nothing when a resolution,
// paper or size is out of range. It sets no last error itself; CreateDCA turns an empty result
// into ERROR_INVALID_PARAMETER.
std::optional<PageGeometry> Geometry(int paper, int custom_width, int custom_length, bool landscape,
                                     int dpi_x, int dpi_y) {
  if (!ResolutionKnown(dpi_x) || !ResolutionKnown(dpi_y)) return std::nullopt;
  int width = 0, length = 0;
  // One non-zero custom side is enough to put the paper id aside, and then both sides must be in
  // range: a width of 2000 with a length of 0 is refused rather than completed from the table.
  if (custom_width || custom_length) {
    // One centimetre to one metre either way.
    if (custom_width < 100 || custom_length < 100 || custom_width > 10000 || custom_length > 10000)
      return std::nullopt;
    width = custom_width;
    length = custom_length;
  } else {
    auto it = std::find_if(std::begin(kPapers), std::end(kPapers),
                           [&](const Paper& p) { return p.id == paper; });
    if (it == std::end(kPapers)) return std::nullopt;
    width = it->width;
    length = it->length;
  }
  // Swapped before the conversion to pixels, so that each side is scaled by the resolution of the
  // axis it ends up on. This matters when dpi_x and dpi_y differ.
  if (landscape) std::swap(width, length);
  PageGeometry g;
  g.dpi_x = dpi_x;
  g.dpi_y = dpi_y;
  g.sheet_width = Pixels(width, dpi_x);
  g.sheet_height = Pixels(length, dpi_y);
  // A quarter inch of margin on each edge. For A4 at 300 dpi the offset is 75 pixels, which leaves
  // 2330 by 3358 printable out of a sheet of 2480 by 3508.
  g.offset_x = dpi_x / 4;
  g.offset_y = dpi_y / 4;
  g.width = g.sheet_width - 2 * g.offset_x;
  g.height = g.sheet_height - 2 * g.offset_y;
  if (g.width < 1 || g.height < 1 ||
      static_cast<long long>(g.sheet_width) * g.sheet_height > kMaxPagePixels)
    return std::nullopt;
  return g;
}

}  // namespace platform::print

namespace platform::gdi {
namespace {

// Exists from a successful StartDocA until EndDoc or AbortDoc. `pages` counts the sheets written
// successfully, so the page being drawn has the number pages + 1.
struct Job {
  int id = 0;
  std::string folder;  // native
  std::string base;    // file-name form of the document, made unique in the folder
  int pages = 0;
  bool in_page = false;
  std::vector<std::string> files;  // every file this job has put into the spool
};

struct PrinterDc : Dc {
  std::string printer;
  print::PageGeometry page;
  Ref<Font> default_font;  // kept alive so a program may select it back
  std::optional<Job> job;

  // EndDoc resets the job before returning, so the files of a finished document are no longer
  // listed here and survive the DC.
  ~PrinterDc() override {
    if (job) DropFiles(*job);  // a job never ended is not a document
  }

  static void DropFiles(const Job& j) {
    for (const auto& file : j.files) ::unlink(file.c_str());
  }

  // Answers from the page geometry fixed when the DC was created. The logical size and resolution
  // cover the printable area, while the PHYSICAL values cover the sheet. For an index not listed
  // it returns false and leaves *value untouched. Millimetres are truncated: 2330 pixels at 300
  // dpi report 197.
  bool DeviceCaps(int index, int* value) const override {
    // Millimetres of the printable area.
    auto mm = [](int pixels, int dpi) { return static_cast<int>(pixels * 254LL / dpi / 10); };
    switch (index) {
      case TECHNOLOGY:
        *value = DT_RASPRINTER;
        return true;
      case HORZRES:
        *value = page.width;
        return true;
      case VERTRES:
        *value = page.height;
        return true;
      case HORZSIZE:
        *value = mm(page.width, page.dpi_x);
        return true;
      case VERTSIZE:
        *value = mm(page.height, page.dpi_y);
        return true;
      case LOGPIXELSX:
        *value = page.dpi_x;
        return true;
      case LOGPIXELSY:
        *value = page.dpi_y;
        return true;
      case BITSPIXEL:
        *value = 24;
        return true;
      case PHYSICALWIDTH:
        *value = page.sheet_width;
        return true;
      case PHYSICALHEIGHT:
        *value = page.sheet_height;
        return true;
      case PHYSICALOFFSETX:
        *value = page.offset_x;
        return true;
      case PHYSICALOFFSETY:
        *value = page.offset_y;
        return true;
      default:
        return false;
    }
  }

  // Drawing outside a page lands on a scratch pixel that nobody sees.
  void UseScratch() { canvas = NewBitmap(1, 1, 32); }
};

// The dc_kind test is what makes the downcast valid, so a DC marked kPrinter must really be a
// PrinterDc. The callers take the lock first and hold it for as long as they use the result.
std::shared_ptr<PrinterDc> FindPrinterDc(HDC hdc) {
  auto dc = FindAs<Dc>(hdc, Kind::kDc);
  if (!dc || dc->dc_kind != DcKind::kPrinter) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<PrinterDc>(dc);
}

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // The loop stops at the first terminator, so this is true only when both strings end together:
  // "DISPLAY1" does not match "DISPLAY".
  return *a == *b;
}

// The page as a whole sheet: white margins around the printable area.
bool WriteSheet(const Bitmap& page, const print::PageGeometry& g, const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.sheet_width, g.sheet_height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::memset(data, 0xFF, static_cast<std::size_t>(stride) * g.sheet_height);
  // The pixels are only read through this reference, although it drops const.
  Bitmap& b = const_cast<Bitmap&>(page);
  for (int y = 0; y < b.height && y + g.offset_y < g.sheet_height; ++y) {
    // The stride is in bytes and may exceed four times the width, so the row is found on the byte
    // pointer before the cast to pixels.
    auto* row =
        reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y + g.offset_y) * stride);
    for (int x = 0; x < b.width && x + g.offset_x < g.sheet_width; ++x)
      row[x + g.offset_x] = b.Row(y)[x] | 0xFF000000u;
  }
  cairo_surface_mark_dirty(surface);
  // Written under a temporary name and then renamed, so a sheet cut short never appears under its
  // final name. For page 1 the rename replaces the empty file that Claim created.
  std::string partial = path + ".part";
  cairo_status_t status = cairo_surface_write_to_png(surface, partial.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || ::rename(partial.c_str(), path.c_str()) != 0) {
    ::unlink(partial.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

std::string PageFile(const Job& job, int page) {
  return JoinPath(job.folder, job.base + "-" + std::to_string(page) + ".png");
}

// Claims a document name in the folder: "<name>-1.png" is created empty, so two jobs of the same
// title (in any process) never write over each other's pages; later ones become "<name> (2)" ...
bool Claim(Job& job, const std::string& name) {
  for (int n = 1; n <= 9999; ++n) {
    job.base = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    std::string first = PageFile(job, 1);
    // O_EXCL makes the test for the name and its creation one step, so two processes cannot both
    // get it. Only EEXIST moves on to the next number; for other errors, such as a folder that
    // cannot be written, another name would not help.
    int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      // Listed only after this job has created it, so DropFiles cannot remove a file claimed by
      // another job.
      job.files.push_back(first);
      return true;
    }
    if (errno != EEXIST) break;
  }
  SetLastError(ERROR_WRITE_FAULT);
  return false;
}

// Needs a job with an open page. The page is closed even when writing fails: its drawing is lost,
// `pages` stays as it was, and the next page takes the same number.
int FinishPage(PrinterDc& dc) {
  Job& job = *dc.job;
  job.in_page = false;
  int number = job.pages + 1;
  std::string file = PageFile(job, number);
  bool ok = WriteSheet(*dc.canvas, dc.page, file);
  // Must follow WriteSheet, because it replaces the canvas that holds the page.
  dc.UseScratch();
  if (!ok) return SP_ERROR;
  // Page 1 is already in the list, put there by Claim.
  if (number > 1) job.files.push_back(file);
  job.pages = number;
  return 1;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* init) {
  if (driver && EqualNoCase(driver, "DISPLAY")) {
    std::lock_guard lock(Lock());
    Unsupported("CreateDCA", "display driver (use GetDC)", 0);
    return nullptr;
  }
  // The catalogue is read before this area's lock is taken: it lives in the registry.
  auto printer = device ? platform::FindPrinter(device) : std::nullopt;
  std::lock_guard lock(Lock());
  if (!printer) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  int paper = printer->paper_size, custom_width = 0, custom_length = 0;
  bool landscape = false;
  int dpi_x = printer->resolution, dpi_y = printer->resolution;
  if (init) {
    // The size must match exactly; a DEVMODEA of another length is refused, not read in part.
    if (init->dmSize != sizeof(DEVMODEA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    DWORD f = init->dmFields;
    if (f & DM_ORIENTATION) {
      if (init->dmOrientation != DMORIENT_PORTRAIT && init->dmOrientation != DMORIENT_LANDSCAPE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      landscape = init->dmOrientation == DMORIENT_LANDSCAPE;
    }
    if (f & DM_PAPERSIZE) paper = init->dmPaperSize;
    // A custom size counts only when both fields are flagged; with one alone, the paper size stays
    // in force.
    if ((f & DM_PAPERWIDTH) && (f & DM_PAPERLENGTH)) {
      custom_width = init->dmPaperWidth;
      custom_length = init->dmPaperLength;
    }
    if ((f & DM_SCALE) && init->dmScale != 100) {
      Unsupported("CreateDCA", "scale", static_cast<unsigned long>(init->dmScale));
      return nullptr;
    }
    if (f & DM_PRINTQUALITY) {
      int q = init->dmPrintQuality;
      switch (q) {
        case DMRES_DRAFT:
        case DMRES_LOW:
          q = 150;
          break;
        case DMRES_MEDIUM:
          q = 300;
          break;
        case DMRES_HIGH:
          q = 600;
          break;
        // Other values are taken as dots per inch, and Geometry refuses those outside 72 to 600,
        // unknown negative codes among them.
        default:
          break;
      }
      dpi_x = dpi_y = q;
    }
    // Comes after the print quality, which sets both axes, so that an explicit vertical resolution
    // wins. Quality 300 with a vertical resolution of 600 gives 300 by 600.
    if ((f & DM_YRESOLUTION) && init->dmYResolution > 0) dpi_y = init->dmYResolution;
  }
  auto page =
      platform::print::Geometry(paper, custom_width, custom_length, landscape, dpi_x, dpi_y);
  if (!page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<PrinterDc>();
  dc->dc_kind = DcKind::kPrinter;
  dc->state.brush = std::static_pointer_cast<Brush>(StockObject(WHITE_BRUSH));
  dc->state.pen = std::static_pointer_cast<Pen>(StockObject(BLACK_PEN));
  dc->printer = printer->name;
  dc->page = *page;
  dc->UseScratch();
  // The device's own font: 10 points at its resolution, so text prints at a readable size.
  HFONT font = CreateFontA(-(10 * page->dpi_y + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0,
                           0, "Arial");
  // The reference is taken while the handle still exists; DeleteObject below then gives up the
  // handle and leaves the font to the DC. At 300 dpi its height is -(10 * 300 + 36) / 72 = -42.
  dc->default_font = FindAs<Font>(font, Kind::kFont);
  dc->state.font = dc->default_font;
  DeleteObject(font);  // goes when the DC no longer holds it
  return ToHandle<HDC>(Register(dc));
}

int StartDocA(HDC hdc, const DOCINFOA* info) {
  std::lock_guard lock(Lock());
  auto dc = FindPrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!info || info->cbSize != static_cast<int>(sizeof(DOCINFOA)) || dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (info->lpszOutput) {
    Unsupported("StartDocA", "output file", 0);
    return SP_ERROR;
  }
  // Guarded by the lock and shared by all printer DCs. Ids start at 1, and a start that fails
  // later on still uses one up.
  static int next_job = 0;
  Job job;
  job.id = ++next_job;
  job.folder = platform::PrinterSpoolFolder(dc->printer);
  if (!platform::CreateDirectories(job.folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SP_ERROR;
  }
  if (!Claim(job, platform::SpoolFileName(info->lpszDocName ? info->lpszDocName : "", 100)))
    return SP_ERROR;
  // The job is stored only once its folder and name are secured, so a failed start leaves the DC
  // free for another StartDocA.
  dc->job = std::move(job);
  return dc->job->id;
}

int StartPage(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindPrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job || dc->job->in_page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // The canvas covers the printable area alone, so drawing at 0,0 lands at the margin's inner
  // corner; WriteSheet adds the offsets later.
  auto sheet = NewBitmap(dc->page.width, dc->page.height, 32);
  std::fill(sheet->pixels.begin(), sheet->pixels.end(), 0x00FFFFFF);
  dc->canvas = std::move(sheet);
  dc->job->in_page = true;
  return 1;
}

int EndPage(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindPrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job || !dc->job->in_page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  return FinishPage(*dc);
}

int EndDoc(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindPrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // A page still open is finished first, since this may be what raises `pages` above 0. If it
  // fails the document still ends, with SP_ERROR returned and the earlier sheets kept.
  int result = dc->job->in_page ? FinishPage(*dc) : 1;
  // A document without pages leaves nothing behind (its claimed name included).
  if (dc->job->pages == 0) PrinterDc::DropFiles(*dc->job);
  dc->job.reset();
  return result;
}

int AbortDoc(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = FindPrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // Removes the sheets already finished as well as the claimed name. The file list lives in the
  // job, so this has to come before the reset.
  PrinterDc::DropFiles(*dc->job);
  dc->job.reset();
  // An open page is thrown away unwritten; EndDoc needs no such step, because FinishPage has
  // already switched the canvas.
  dc->UseScratch();
  return 1;
}
