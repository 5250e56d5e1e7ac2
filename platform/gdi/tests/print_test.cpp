#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/global_memory.h"
#include "platform/base/paths.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_testing.h"
#include "platform/gdi/print_dc.h"
#include "platform/gdi/printers.h"
#include "platform/gdi/tests/gdi_test_util.h"
#include "platform/gdi/text.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::ScopedSandbox;

class PrintTest : public platform::testing::SandboxTest {
 protected:
  // Page files are named after the job title and a page number counted from 1, so the first page
  // of "Job" is looked up as "Job-1.png".
  std::string Spooled(const std::string& file) {
    return platform::JoinPath(platform::PrinterSpoolFolder(platform::kStandInPrinter), file);
  }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  // A null mode leaves paper and resolution to the printer's own settings, which the table of
  // device modes below shows to be A4 at 300 dpi.
  static HDC StandInDc(const DEVMODEA* mode = nullptr) {
    return CreateDCA(nullptr, platform::kStandInPrinter, nullptr, mode);
  }
  // The job tests need no fine sheet: a coarse one keeps them quick.
  static HDC CoarseDc() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // dmFields says which members of the record count; without this bit the 72 below would be
    // ignored. Going from 300 to 72 dpi cuts the pixels of a sheet about seventeenfold.
    mode.dmFields = DM_PRINTQUALITY;
    mode.dmPrintQuality = 72;
    return StandInDc(&mode);
  }
  // Only the title pointer is stored, so the string must outlive the StartDocA call. The zeroed
  // lpszOutput matters too, since a job that names an output file is refused.
  static DOCINFOA Doc(const char* title) {
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title;
    return info;
  }
};

TEST_F(PrintTest, AFreshMachineHasTheStandInPrinterAsItsDefault) {
  auto printers = platform::ListPrinters();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, platform::kStandInPrinter);

  // Four bytes cannot hold the name, so the call must fail and put the needed size, terminating
  // null included, into the same variable.
  DWORD size = 4;
  char small[4];
  SetLastError(0);
  EXPECT_FALSE(GetDefaultPrinterA(small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, std::strlen(platform::kStandInPrinter) + 1);
  char name[64];
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, platform::kStandInPrinter);

  // A second printer chosen by the user is the default while it exists.
  ASSERT_TRUE(platform::InstallPrinter({"Office Laser", "LPT1:", "Laser", DMPAPER_LETTER, 600}));
  // The lower-case spelling has to find the printer, while the query afterwards must return the
  // name as it was installed.
  ASSERT_TRUE(SetDefaultPrinterA("office laser"));
  // The size is both input and output, so it is set back to the full buffer before each query.
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "Office Laser");
  ASSERT_TRUE(platform::RemovePrinter("Office Laser"));
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, platform::kStandInPrinter);
}

// What a form's print verb does: the viewer's print setup names the printer and its settings,
// and one page with one line of text goes to it.
TEST_F(PrintTest, AOnePageDocumentFromThePrintSetupIsSpooledAsASheet) {
  // Taken before any context exists and compared after DeleteDC, so a context leaked by the print
  // path shows up as a difference.
  int live = platform::gdi::LiveDeviceContextsForTesting();
  HGLOBAL mode_block = nullptr, names_block = nullptr;
  ASSERT_TRUE(platform::DefaultPrintSetup(&mode_block, &names_block));
  auto* names = static_cast<DEVNAMES*>(GlobalLock(names_block));
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(mode_block));
  // The wDriverOffset, wDeviceOffset and wOutputOffset members count characters from the start of
  // the DEVNAMES block, hence the char pointer as base.
  const char* base = reinterpret_cast<const char*>(names);
  EXPECT_STREQ(base + names->wDriverOffset, "winspool");
  EXPECT_STREQ(base + names->wDeviceOffset, platform::kStandInPrinter);
  EXPECT_EQ(names->wDefault, DN_DEFAULTPRN);
  HDC dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset,
                     base + names->wOutputOffset, mode);
  // The strings and the mode passed to CreateDCA live inside these blocks, so they are unlocked
  // and freed only after the call. The whole job then runs with them gone.
  GlobalUnlock(names_block);
  GlobalUnlock(mode_block);
  GlobalFree(names_block);
  GlobalFree(mode_block);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);

  // The device's own font may be selected out and back in, as programs do around their drawing.
  HFONT big = CreateFontA(-80, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ device_font = SelectObject(dc, big);
  ASSERT_NE(device_font, nullptr);
  // SelectObject returns the object it replaces, so getting the new font back proves it had been
  // selected. It must be out of the context before DeleteObject.
  EXPECT_EQ(SelectObject(dc, device_font), reinterpret_cast<HGDIOBJ>(big));
  DeleteObject(big);

  DOCINFOA info = Doc("Korvanta");
  ASSERT_GT(StartDocA(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  const char text[] = "This space for rent\r\n";
  ASSERT_EQ(std::strlen(text), 21u);
  // The count covers 19 visible characters plus the carriage return and line feed.
  EXPECT_TRUE(TextOutA(dc, 0, 0, text, 21));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(platform::gdi::LiveDeviceContextsForTesting(), live);

  std::string page = Spooled("Korvanta-1.png");
  ASSERT_TRUE(Exists(page));
  EXPECT_FALSE(Exists(Spooled("Korvanta-2.png")));
  std::filesystem::copy_file(page, ScopedSandbox::ArtefactPath("printed_page.png"),
                             std::filesystem::copy_options::overwrite_existing);
  auto sheet = gdi_test::ReadPngPixels(page);
  // A4 at 300 dpi, a quarter inch of margin: the text starts at the printable corner.
  ASSERT_EQ(sheet.width, 2480);
  ASSERT_EQ(sheet.height, 3508);
  // The box starts inside out so that the first dark pixel sets all four edges. With no ink at all
  // ink_left stays at 2480 and the check against 90 fails.
  int ink_left = sheet.width, ink_top = sheet.height, ink_right = 0, ink_bottom = 0;
  // Only the top left corner is searched, which is ample for one line. A pixel counts as ink when
  // its lowest colour byte is under 128, so faint smoothed edges are left out.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1200; ++x)
      if ((sheet.At(x, y) & 0xFF) < 0x80) {
        ink_left = std::min(ink_left, x);
        ink_top = std::min(ink_top, y);
        ink_right = std::max(ink_right, x);
        ink_bottom = std::max(ink_bottom, y);
      }
  // The margin is 300 / 4 = 75 pixels; the 15 pixels of slack allow for the blank space at the
  // left of the first letter.
  EXPECT_GE(ink_left, 75);
  EXPECT_LT(ink_left, 90);
  EXPECT_GE(ink_top, 75);
  EXPECT_LT(ink_bottom, 75 + 60) << "ten-point text at 300 dpi is about 42 pixels high";
  EXPECT_GT(ink_right - ink_left, 300) << "the whole line is there";
  // Both probes lie within the unprintable margin, where the sheet must stay white.
  EXPECT_EQ(sheet.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(sheet.At(sheet.width - 10, sheet.height - 10), 0xFFFFFFu);
}

TEST_F(PrintTest, WithThePrinterRemovedThereIsNoDeviceContext) {
  ASSERT_TRUE(platform::RemovePrinter(platform::kStandInPrinter));
  EXPECT_TRUE(platform::ListPrinters().empty()) << "a removed stand-in does not come back";
  HGLOBAL mode = nullptr, names = nullptr;
  // The handles begin as null and must still be null after the failure, so a caller has nothing to
  // free.
  EXPECT_FALSE(platform::DefaultPrintSetup(&mode, &names));
  EXPECT_EQ(mode, nullptr);
  EXPECT_EQ(names, nullptr);
  char name[64];
  DWORD size = sizeof name;
  SetLastError(0);
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(StandInDc(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Naming the driver alone does not bring up a context either.
  EXPECT_EQ(CreateDCA("winspool", nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PrintTest, TheDeviceModeChoosesPaperOrientationAndResolution) {
  // Members whose bit is missing from fields are left at zero and must have no effect. Width and
  // length are in tenths of a millimetre: 1000 is 100 mm, which at 254 dpi gives 1000 pixels. The
  // printable size is the physical size less a margin on both sides, with the quarter inch rounded
  // down: Letter at 150 dpi has 150 / 4 = 37, so 1275 - 74 = 1201. A print quality alone sets both
  // axes; with DM_YRESOLUTION it sets only the horizontal one.
  struct Case {
    DWORD fields;
    short orientation, paper, quality, y_resolution, width, length;
    int horz_res, vert_res, physical_width, physical_height, dpi_y;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 2330, 3358, 2480, 3508, 300},  // the printer's own settings
      {DM_ORIENTATION, DMORIENT_LANDSCAPE, 0, 0, 0, 0, 0, 3358, 2330, 3508, 2480, 300},
      {DM_PAPERSIZE | DM_PRINTQUALITY, 0, DMPAPER_LETTER, 150, 0, 0, 0, 1201, 1576, 1275, 1650,
       150},
      {DM_PRINTQUALITY | DM_YRESOLUTION, 0, 0, 300, 150, 0, 0, 2330, 1680, 2480, 1754, 150},
      {DM_PRINTQUALITY, 0, 0, DMRES_DRAFT, 0, 0, 0, 1166, 1680, 1240, 1754, 150},
      {DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY, 0, 0, 254, 0, 1000, 500, 874, 374, 1000,
       500, 254},
  };
  for (const auto& c : cases) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = c.fields;
    mode.dmOrientation = c.orientation;
    mode.dmPaperSize = c.paper;
    mode.dmPrintQuality = c.quality;
    mode.dmYResolution = c.y_resolution;
    mode.dmPaperWidth = c.width;
    mode.dmPaperLength = c.length;
    HDC dc = StandInDc(&mode);
    ASSERT_NE(dc, nullptr) << "fields " << c.fields;
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz_res) << "fields " << c.fields;
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert_res) << "fields " << c.fields;
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.physical_width) << "fields " << c.fields;
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.physical_height) << "fields " << c.fields;
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi_y) << "fields " << c.fields;
    // The horizontal resolution is used here because it can differ from the vertical one, as in
    // the 300 by 150 case.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, LOGPIXELSX) / 4);
    DeleteDC(dc);
  }
}

TEST_F(PrintTest, BadDeviceModesAreRefused) {
  // With no field bits set this record asks for nothing special, and each case spoils a fresh copy
  // of it, so a refusal comes from that one change.
  DEVMODEA good{};
  good.dmSize = sizeof good;
  struct Case {
    const char* what;
    void (*change)(DEVMODEA&);
  } cases[] = {
      {"a foreign record size (the wide record)", [](DEVMODEA& m) { m.dmSize = 220; }},
      {"an unknown paper",
       [](DEVMODEA& m) {
         m.dmFields = DM_PAPERSIZE;
         m.dmPaperSize = 300;
       }},
      {"a resolution beyond the printer",
       [](DEVMODEA& m) {
         m.dmFields = DM_PRINTQUALITY;
         m.dmPrintQuality = 1200;
       }},
      {"a scale",
       [](DEVMODEA& m) {
         m.dmFields = DM_SCALE;
         m.dmScale = 50;
       }},
      {"a bad orientation",
       [](DEVMODEA& m) {
         m.dmFields = DM_ORIENTATION;
         m.dmOrientation = 7;
       }},
      {"a sheet too large to hold",
       [](DEVMODEA& m) {
         m.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY;
         // 10000 tenths of a millimetre is one metre, about 23622 pixels at 600 dpi, so the sheet
         // would need some 558 million pixels.
         m.dmPaperWidth = m.dmPaperLength = 10000;
         m.dmPrintQuality = 600;
       }},
  };
  for (const auto& c : cases) {
    DEVMODEA mode = good;
    c.change(mode);
    EXPECT_EQ(StandInDc(&mode), nullptr) << c.what;
  }
  EXPECT_EQ(CreateDCA(nullptr, "No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PrintTest, PageCallsOutsideADocumentFail) {
  HDC dc = CoarseDc();
  ASSERT_NE(dc, nullptr);
  // No document is open yet, so all four calls must fail, and the context must still accept a
  // proper job afterwards.
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_EQ(AbortDoc(dc), SP_ERROR);
  DOCINFOA info = Doc("Job");
  DOCINFOA foreign = info;
  foreign.cbSize = 20;
  EXPECT_EQ(StartDocA(dc, &foreign), SP_ERROR);
  DOCINFOA to_file = info;
  to_file.lpszOutput = "/tmp/out.prn";
  EXPECT_EQ(StartDocA(dc, &to_file), SP_ERROR);
  ASSERT_GT(StartDocA(dc, &info), 0);
  EXPECT_EQ(StartDocA(dc, &info), SP_ERROR) << "one document at a time";
  EXPECT_EQ(EndPage(dc), SP_ERROR) << "no page started";
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR) << "a page is open";
  // EndDoc is called without EndPage here and has to finish the page itself.
  EXPECT_GT(EndDoc(dc), 0) << "the open page is spooled";
  EXPECT_TRUE(Exists(Spooled("Job-1.png")));
  DeleteDC(dc);

  // Printer calls on a DC that is not a printer's.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(StartDocA(memory, &info), SP_ERROR);
  EXPECT_EQ(StartPage(memory), SP_ERROR);
  DeleteDC(memory);
}

TEST_F(PrintTest, AnAbortedOrAbandonedDocumentLeavesNoPages) {
  HDC dc = CoarseDc();
  DOCINFOA info = Doc("Draft");
  ASSERT_GT(StartDocA(dc, &info), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
  }
  // Pages reach the spool folder at EndPage, before the job ends, so AbortDoc has files to delete.
  EXPECT_TRUE(Exists(Spooled("Draft-2.png")));
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_FALSE(Exists(Spooled("Draft-1.png")));
  EXPECT_FALSE(Exists(Spooled("Draft-2.png")));

  // The same context takes a new job after an abort.
  ASSERT_GT(StartDocA(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // Deleting the context with a job open counts as an abort, so even the finished page is removed.
  EXPECT_TRUE(DeleteDC(dc));  // the job never ended
  EXPECT_FALSE(Exists(Spooled("Draft-1.png")));

  // A document without pages leaves nothing either.
  dc = CoarseDc();
  ASSERT_GT(StartDocA(dc, &info), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_FALSE(Exists(Spooled("Draft-1.png")));
  DeleteDC(dc);
}

TEST_F(PrintTest, TitlesBecomeFileNamesWithoutPathCharacters) {
  // Reserved and control characters each become an underscore, and leading dots are dropped:
  // "../../etc/passwd" turns into ".._.._etc_passwd" and then "_.._etc_passwd". A title with
  // nothing left, or a null one, becomes "Untitled". The byte E9 is read as an accented e and
  // written as UTF-8.
  struct Case {
    const char* title;
    const char* file;
  } cases[] = {
      {"../../etc/passwd", "_.._etc_passwd-1.png"},
      {"a\\b:c*d?\"e<f>g|h", "a_b_c_d__e_f_g_h-1.png"},
      {"..", "Untitled-1.png"},
      {nullptr, "Untitled (2)-1.png"},
      {"line\nfeed", "line_feed-1.png"},
      {"Caf\xe9", "Caf\xc3\xa9-1.png"},
      {"Same", "Same-1.png"},
      {"Same", "Same (2)-1.png"},  // a second job never writes over the first
  };
  // All jobs share one context and one folder, and the row order matters: the null title gets
  // "(2)" only because the row before it has already taken "Untitled".
  HDC dc = CoarseDc();
  for (const auto& c : cases) {
    DOCINFOA info = Doc(c.title);
    ASSERT_GT(StartDocA(dc, &info), 0) << c.file;
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(Exists(Spooled(c.file))) << c.file;
  }
  DeleteDC(dc);
  // Nothing left the printer's folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_.root()))
    if (entry.path().extension() == ".png")
      EXPECT_EQ(entry.path().parent_path().string(),
                platform::PrinterSpoolFolder(platform::kStandInPrinter));
}

}  // namespace
