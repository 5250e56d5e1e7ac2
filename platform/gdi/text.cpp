// Fonts and text through pango. Every face resolves to one of the DejaVu files, loaded into a
// private fontconfig set, except Tahoma: its texts stand in fixed rectangles made for its narrow
// widths, which DejaVu Sans overflows, so it is drawn with Liberation Sans (Arial's metrics, the
// nearest narrow sans face Debian packages: a little narrower than Tahoma, so its texts fit),
// rendered without hinting, kerning or ligatures and with whole-pixel glyph positions, so a text
// measures the same on every machine (as GDI, widths add up).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/text.h"

namespace platform::gdi {

// The pango side of a Font. MakeFont fills in the description and the style flags; the metrics and
// the measuring layout stay unset until Metrics and MeasuringLayout first need them, so a face
// that is never used costs little.
struct FontFace {
  PangoFontDescription* description = nullptr;
  bool underline = false;
  bool strike_out = false;
  bool mono = false;
  // Until this is set the metrics hold only zeros, so they are read through the Metrics function
  // and not directly.
  bool have_metrics = false;
  TEXTMETRICA metrics{};
  // The layout texts are measured with, made once per face (making one per text cost more than
  // the measuring); used under the GDI lock only.
  PangoLayout* measure = nullptr;
  // A face that never measured a text has no layout, and g_object_unref must not be given null,
  // hence the tests.
  ~FontFace() {
    if (measure) g_object_unref(measure);
    if (description) pango_font_description_free(description);
  }
};

// Defined below FontFace so that destroying a Font, and with it the face it owns, sees the
// complete type.
Font::Font() : Object(Kind::kFont) {}
Font::~Font() = default;

namespace {

// Searched in this order for each file; the first folder that has it wins.
const char* const kFontDirs[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                 "/usr/share/fonts/truetype/liberation2",
                                 "/usr/share/fonts/truetype/liberation", "/usr/share/fonts/TTF"};
// Regular and bold only: MakeFont reduces each weight to one of these two, and slanted text is
// derived from them by kFontRules.
const char* const kFontFiles[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf",        "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"};

// Italics come from slanting the upright faces, the same on every machine.
const char kFontRules[] = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
</fontconfig>)";

bool Exists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a font file counts, while a folder of that name does
  // not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bundled file by name: in the usual folders, else wherever the system's fontconfig has it.
std::string FindFontFile(const char* name) {
  for (const char* dir : kFontDirs) {
    std::string path = std::string(dir) + "/" + name;
    if (Exists(path)) return path;
  }
  // Reached only when no usual folder has the file, since loading the whole system configuration
  // is slow. This configuration belongs to this function and is destroyed below; it never becomes
  // the one texts are drawn with.
  FcConfig* system = FcInitLoadConfigAndFonts();
  std::string found;
  if (system) {
    FcPattern* pattern = FcPatternCreate();
    // The empty pattern matches every installed font, and the object set asks for nothing but
    // their file paths.
    FcObjectSet* set = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(system, pattern, set);
    for (int i = 0; fonts && i < fonts->nfont && found.empty(); ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
        // Copied at once, because the string fontconfig hands out belongs to the font set that is
        // destroyed below.
        std::string f = reinterpret_cast<const char*>(file);
        // The path must end in a slash and the whole name, so a file whose name merely ends the
        // same way does not match. For the 14 characters of "DejaVuSans.ttf" the comparison starts
        // 15 from the end; the size test keeps that subtraction from wrapping below zero.
        if (f.size() > std::strlen(name) &&
            f.compare(f.size() - std::strlen(name) - 1, std::string::npos,
                      std::string("/") + name) == 0)
          found = f;
      }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(set);
    FcPatternDestroy(pattern);
    FcConfigDestroy(system);
  }
  return found;
}

// The pango objects that all fonts share: the map over the private font set, the context that
// layouts and metrics are made from, and the attributes each layout starts with.
struct TextSystem {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  PangoAttrList* plain = nullptr;

  TextSystem() {
    // A new configuration is empty: it has no system fonts and no system rules, so matching sees
    // just the files added below and kFontRules. Loading the system's set here would make the
    // result depend on the machine.
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontRules), FcTrue);
    int loaded = 0;
    for (const char* name : kFontFiles) {
      std::string path = FindFontFile(name);
      // A missing file is skipped and pango falls back on the faces that did load; the message
      // below appears only when there are none at all.
      if (!path.empty() &&
          FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())))
        ++loaded;
    }
    if (loaded == 0)
      std::fprintf(stderr, "gdi: the DejaVu fonts (fonts-dejavu-core) are not installed\n");
    // The FreeType backend is asked for by name because its map is a PangoFcFontMap, which the
    // cast on the next line relies on.
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The map keeps its own reference to the configuration, so only the one taken by
    // FcConfigCreate is dropped here.
    FcConfigDestroy(config);
    context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // With hinting off for both outlines and metrics, advances grow in proportion to the size;
    // EmPixels counts on this when it scales from one large size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96);
    // Each glyph advance is rounded to a whole pixel, which is what lets the width of a text equal
    // the sum of its characters' widths.
    pango_context_set_round_glyph_positions(context, TRUE);
    pango_context_set_language(context, pango_language_from_string("en"));
    plain = pango_attr_list_new();
    // The attribute covers a whole text by default. With kerning on, a pair such as "AV" would
    // come out narrower than its two letters measured apart.
    pango_attr_list_insert(plain, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
  }
};

TextSystem& Text() {
  static TextSystem* system = new TextSystem;  // pango objects live to the end of the process
  return *system;
}

// The thread that builds the text system ahead of the first text; joined at the process's end so
// that nothing is torn down under it.
struct TextPreparer {
  std::thread thread;
  ~TextPreparer() {
    // The thread may never have been started, and joining is then an error; destroying a started
    // thread without joining it would end the process through std::terminate.
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

// May be called repeatedly; only the first call starts the thread.
void PrepareTextInBackground() {
  static std::once_flag once;
  static TextPreparer preparer;
  // The static build of the text system lets a text drawn meanwhile wait for it.
  std::call_once(once, [] { preparer.thread = std::thread([] { Text(); }); });
}

namespace {

// The family a face is drawn with.
const char* FamilyOf(const char* face, bool mono) {
  // Tested first, so a fixed-pitch request wins over the name: Tahoma asked for with FIXED_PITCH
  // is drawn with the mono face.
  if (mono) return "DejaVu Sans Mono";
  if (strcasecmp(face, "Tahoma") == 0) return "Liberation Sans";
  return "DejaVu Sans";
}

// Compares without regard to case. MakeFont also treats a face as mono when the pitch bits ask for
// it, so an unlisted name can still be fixed pitch.
bool IsMonoFace(const char* face) {
  static const char* const kMono[] = {"Courier New", "Courier",  "Lucida Console", "Consolas",
                                      "Fixedsys",    "Terminal", "FixedSys"};
  for (const char* m : kMono)
    if (strcasecmp(face, m) == 0) return true;
  return false;
}

// The em size in pixels of a logical height: negative is the character (em) height, positive
// the cell height (ascent + descent), 0 the default.
double EmPixels(LONG height, const char* family) {
  if (height < 0) return -static_cast<double>(height);
  if (height == 0) return 11.0;
  // A cell height depends on the family's proportions, so the family is measured at an em of 1000
  // pixels and scaled down: if the cell there is 1250 pixels, a height of 20 gives an em of 20 *
  // 1000 / 1250 = 16.
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family);
  pango_font_description_set_absolute_size(d, 1000.0 * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(Text().context, d, nullptr);
  double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) /
                static_cast<double>(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  // Without usable metrics the height itself serves as the em, which avoids dividing by zero.
  return cell > 0 ? height * 1000.0 / cell : height;
}

// "MS Sans Serif" is a raster face: a cell height asked for in pixels comes out as the largest of
// its sizes not above the request, else its smallest. Heights in points (negative) are not moved.
LONG RasterCellHeight(const char* face, LONG height) {
  if (height <= 0 || strcasecmp(face, "MS Sans Serif") != 0) return height;
  static const LONG kCells[] = {13, 16, 20, 23, 29, 37};
  // Starting from the smallest covers requests below the table, and the ascending order makes the
  // last size that fits the largest: 5 gives 13, 22 gives 20 and 50 gives 37. The table has to
  // stay sorted.
  LONG cell = kCells[0];
  for (LONG c : kCells)
    if (c <= height) cell = c;
  return cell;
}

// Builds an unregistered font from a copy of the request. It does not look at width or escapement;
// CreateFontIndirectA turns those down before calling here.
std::shared_ptr<Font> MakeFont(const LOGFONTA& given) {
  LOGFONTA log = given;
  // The caller's name may fill the whole array without a terminator, and the name comparisons
  // below would then run past its end.
  log.lfFaceName[LF_FACESIZE - 1] = 0;
  // Done before the log is stored, so font->log carries the height actually used and not the one
  // asked for.
  log.lfHeight = RasterCellHeight(log.lfFaceName, log.lfHeight);
  auto font = std::make_shared<Font>();
  font->log = log;
  auto face = std::make_unique<FontFace>();
  // The low two bits of the field hold the pitch and the rest the family, so they are masked
  // before comparing.
  face->mono = IsMonoFace(font->log.lfFaceName) || (log.lfPitchAndFamily & 0x3) == FIXED_PITCH;
  const char* family = FamilyOf(font->log.lfFaceName, face->mono);
  face->description = pango_font_description_new();
  pango_font_description_set_family(face->description, family);
  // An absolute size is in device units, not points, so the resolution of the context does not
  // scale it. For a positive height EmPixels needs the text system, and the first such font waits
  // for it to be built.
  pango_font_description_set_absolute_size(face->description,
                                           EmPixels(log.lfHeight, family) * PANGO_SCALE);
  // Weight 0 means the caller does not care. With two weights on disk the choice falls at
  // FW_SEMIBOLD: 500 is drawn regular, 600 bold. font->log keeps the weight as asked, which
  // Metrics reports.
  int weight = log.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(log.lfWeight, 100, 1000);
  pango_font_description_set_weight(
      face->description, weight >= FW_SEMIBOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // No italic file is loaded, so this style matches an upright one, and that mismatch is what
  // triggers the slanting in kFontRules.
  pango_font_description_set_style(face->description,
                                   log.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  face->underline = log.lfUnderline != 0;
  face->strike_out = log.lfStrikeOut != 0;
  font->face = std::move(face);
  return font;
}

LOGFONTA Log(LONG height, LONG weight, const char* face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = ANSI_CHARSET;
  // snprintf cuts a long name to fit and always terminates it.
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
  return lf;
}

// A layout of one line of windows-1252 text.
PangoLayout* MakeLayout(Font& font, const std::string& text, std::vector<int>* offsets) {
  std::string utf8 = Utf8FromCp1252(text, offsets);
  // A zero byte would end the text for pango and lose what follows. A space is also one byte, so
  // the offsets stay right.
  for (char& c : utf8)
    if (c == '\0') c = ' ';
  // The caller owns the returned layout and must unref it, or keep it as MeasuringLayout does.
  PangoLayout* layout = pango_layout_new(Text().context);
  pango_layout_set_font_description(layout, font.face->description);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // A copy, because the underline and strikeout added below would otherwise land in the list
  // shared by every font.
  PangoAttrList* attrs = pango_attr_list_copy(Text().plain);
  if (font.face->underline)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.face->strike_out) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

// Rounds to the nearest pixel, halves away from zero: 1536 units at 1024 to the pixel are 1.5 and
// give 2.
int Pixels(int pango_units) {
  return static_cast<int>(std::lround(pango_units / static_cast<double>(PANGO_SCALE)));
}

}  // namespace

// Builds a new font on each call and gives null for an index that is not a font. The positive
// heights are cell heights, while -11 is an em height.
std::shared_ptr<Font> StockFont(int index) {
  switch (index) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return MakeFont(Log(13, FW_NORMAL, "Courier New"));
    case ANSI_VAR_FONT:
      return MakeFont(Log(13, FW_NORMAL, "MS Sans Serif"));
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      return MakeFont(Log(16, FW_BOLD, "System"));
    case DEFAULT_GUI_FONT:
      return MakeFont(Log(-11, FW_NORMAL, "MS Shell Dlg"));
    default:
      return nullptr;
  }
}

Font& CurrentFont(Dc& dc) {
  // The font must be set: the reference is made without a test, and it holds only while something
  // keeps that font alive.
  return *dc.state.font;
}

namespace {

// The face's measuring layout holding the text (the layout stays the face's).
PangoLayout* MeasuringLayout(Font& font, const std::string& text, std::vector<int>* offsets) {
  FontFace& face = *font.face;
  // Made once with empty text to take on the face's description and attributes; after that only
  // the text changes. The next call for the same face replaces the contents, so a result must be
  // read before measuring again, and the caller must not unref it.
  if (face.measure == nullptr) face.measure = MakeLayout(font, std::string(), nullptr);
  std::string utf8 = Utf8FromCp1252(text, offsets);
  for (char& c : utf8)
    if (c == '\0') c = ' ';
  pango_layout_set_text(face.measure, utf8.data(), static_cast<int>(utf8.size()));
  return face.measure;
}

}  // namespace

// Gives the advance width in pixels. When extents is given it receives one right edge per byte of
// text, never decreasing and ending at the returned width, which GetTextExtentExPointA relies on.
int TextWidth(Font& font, const std::string& text, std::vector<int>* extents) {
  if (extents) extents->clear();
  if (text.empty()) return 0;
  std::vector<int> offsets;
  PangoLayout* layout = MeasuringLayout(font, text, &offsets);
  PangoRectangle logical;
  // The logical extents and not the ink: they include spaces and side bearings, so the widths of
  // neighbouring texts can be added.
  pango_layout_get_extents(layout, nullptr, &logical);
  int width = Pixels(logical.width);
  if (extents) {
    // One walk over the laid-out characters (asking for each position alone costs a walk each,
    // which made long texts quadratic): the right edge of the character at each UTF-8 index.
    std::vector<int> rightAt(std::strlen(pango_layout_get_text(layout)) + 1, 0);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      const auto index = static_cast<std::size_t>(pango_layout_iter_get_index(it));
      // In a do-while loop continue goes to the condition, so the iterator still advances past the
      // end position skipped here.
      if (index >= rightAt.size()) continue;
      PangoRectangle pos;
      pango_layout_iter_get_char_extents(it, &pos);
      // Indexes inside a multi-byte character keep 0. A negative width counts as none, so an edge
      // never falls left of its character's start.
      rightAt[index] = Pixels(pos.x + std::max(pos.width, 0));
    } while (pango_layout_iter_next_char(it));
    pango_layout_iter_free(it);
    int last = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A windows-1252 character can take two or three bytes in UTF-8, so the edges are looked up
      // through offsets and not by i.
      const auto index = static_cast<std::size_t>(offsets[i]);
      const int right = index < rightAt.size() ? rightAt[index] : width;
      // Each edge is held between the previous one and the full width, so a character without an
      // edge of its own repeats the last.
      last = std::max(last, std::min(right, width));
      extents->push_back(last);
    }
    // Makes the last edge and the returned width agree exactly, whatever the rounding of the
    // single positions gave.
    if (!extents->empty()) extents->back() = width;
  }
  return width;
}

const TEXTMETRICA& Metrics(Font& font) {
  FontFace& face = *font.face;
  // Worked out once per face. The reference points into the face, so it is good for as long as the
  // font lives.
  if (face.have_metrics) return face.metrics;
  PangoFontMetrics* m = pango_context_get_metrics(Text().context, face.description, nullptr);
  TEXTMETRICA& tm = face.metrics;
  tm.tmAscent = Pixels(pango_font_metrics_get_ascent(m));
  tm.tmDescent = Pixels(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  // The sum of the rounded parts, not the rounded sum, so baseline and cell bottom agree: 10.4 and
  // 2.4 give 10 + 2 = 12, where rounding 12.8 would give 13.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  int em = static_cast<int>(
      std::lround(pango_font_description_get_size(face.description) / double(PANGO_SCALE)));
  // What the cell has beyond the em: a 16 pixel cell with a 14 pixel em gives 2. A cell smaller
  // than the em gives 0.
  tm.tmInternalLeading = std::max(0, static_cast<int>(tm.tmHeight) - em);
  tm.tmExternalLeading = 0;
  // TextWidth does not ask for metrics itself, so calling it before have_metrics is set cannot
  // recurse.
  tm.tmAveCharWidth = TextWidth(font, "x");
  tm.tmMaxCharWidth = std::max(TextWidth(font, "W"), TextWidth(font, "M"));
  tm.tmWeight = font.log.lfWeight == 0 ? FW_NORMAL : font.log.lfWeight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font.log.lfItalic ? 1 : 0;
  tm.tmUnderlined = font.log.lfUnderline ? 1 : 0;
  tm.tmStruckOut = font.log.lfStrikeOut ? 1 : 0;
  // TMPF_FIXED_PITCH set means a variable-pitch font.
  tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE |
                                          (face.mono ? FF_MODERN : FF_SWISS | TMPF_FIXED_PITCH));
  tm.tmCharSet = ANSI_CHARSET;
  face.have_metrics = true;
  return tm;
}

// Draws only the glyphs, with (x, y) the device top-left of the cell; the background is up to the
// caller, which must paint it first.
void DrawTextLine(Dc& dc, Font& font, int x, int y, const std::string& text, std::uint32_t color) {
  if (text.empty() || !dc.Target()) return;
  const TEXTMETRICA& tm = Metrics(font);
  int width = TextWidth(font, text);
  int margin = tm.tmHeight;  // room for overhanging and slanted glyphs
  RECT box{x - margin, y, x + width + margin, y + tm.tmHeight};
  Mask m = RenderMask(dc, box, [&](cairo_t* cr, const Mask& area) {
    PangoLayout* layout = MakeLayout(font, text, nullptr);
    // The mask has its own origin, so device positions are made relative to area, and a layout
    // line is drawn from its baseline, hence the ascent. For a text at (100, 50) with ascent 12
    // and an area starting at (84, 50), the pen goes to (16, 12).
    cairo_move_to(cr, x - area.x, y + tm.tmAscent - area.y);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
    g_object_unref(layout);
  });
  if (m.alpha.empty()) return;
  Paint paint;
  paint.color = color;
  paint.blend = true;
  PaintMask(dc, m, paint);
}

}  // namespace platform::gdi

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps the faces it reads in structures the leak checker cannot see once pango's
// matching thread has them; they live as long as the process anyway.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

using namespace platform::gdi;

namespace {

std::string Slice(LPCSTR text, int length) {
  if (!text) return {};
  // A negative length means the text ends at its zero byte; otherwise exactly length bytes are
  // taken, zero bytes included.
  if (length < 0) return text;
  return std::string(text, static_cast<std::size_t>(length));
}

// Takes device coordinates and does not look at bk_mode: the callers test it where it matters,
// while ETO_OPAQUE fills even in transparent mode.
void FillBackground(Dc& dc, RECT device) {
  Paint bk;
  bk.color = PixelFromColor(dc.state.bk_color);
  PaintRect(dc, device, bk);
}

// Draws a line of text at a device point (top-left of its cell), with the opaque background.
void OutputLine(Dc& dc, Font& font, int x, int y, const std::string& text) {
  const TEXTMETRICA& tm = Metrics(font);
  int width = TextWidth(font, text);
  // Painted before the glyphs, which it would otherwise cover. It spans the advance width only,
  // not the overhang DrawTextLine leaves room for.
  if (dc.state.bk_mode == OPAQUE) FillBackground(dc, {x, y, x + width, y + tm.tmHeight});
  DrawTextLine(dc, font, x, y, text, PixelFromColor(dc.state.text_color));
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  std::lock_guard lock(Lock());
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rotated text and stretched widths are refused rather than drawn upright or unstretched, so the
  // caller gets a null handle and no font is registered.
  if (font->lfEscapement != 0 || font->lfOrientation != 0) {
    Unsupported("CreateFontIndirectA", "escapement",
                static_cast<unsigned long>(font->lfEscapement));
    return nullptr;
  }
  if (font->lfWidth != 0) {
    Unsupported("CreateFontIndirectA", "width", static_cast<unsigned long>(font->lfWidth));
    return nullptr;
  }
  return ToHandle<HFONT>(Register(MakeFont(*font)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Any nonzero value counts as set; a plain cast to BYTE would turn 256 into 0.
  lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  lf.lfStrikeOut = static_cast<BYTE>(strike_out ? 1 : 0);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(out_precision);
  lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face) std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
  return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (!metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *metrics = Metrics(CurrentFont(*dc));
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  // Slice would take a negative length as zero-terminated text, so it is refused here. A null text
  // is fine when the length is 0; the size is then 0 wide and one cell high.
  if (!size || length < 0 || (!text && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font& font = CurrentFont(*dc);
  size->cx = TextWidth(font, Slice(text, length));
  size->cy = Metrics(font).tmHeight;
  return TRUE;
}

BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int length, int max_extent, int* fit, int* extents,
                           LPSIZE size) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (!size || length < 0 || (!text && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font& font = CurrentFont(*dc);
  std::vector<int> edges;
  // The size is that of the whole text, however little of it fits in max_extent.
  size->cx = TextWidth(font, Slice(text, length), &edges);
  size->cy = Metrics(font).tmHeight;
  int count = 0;
  // There is one edge per byte and they never decrease, so the first one beyond the limit ends the
  // count: edges 7, 14 and 21 with a limit of 15 give 2. A negative limit lets everything fit.
  while (count < length && (max_extent < 0 || edges[static_cast<std::size_t>(count)] <= max_extent))
    ++count;
  if (fit) *fit = count;
  // With fit given, only the entries of the characters that fit are written; without it, all
  // length of them.
  if (extents)
    for (int i = 0; i < (fit ? count : length); ++i)
      extents[i] = edges[static_cast<std::size_t>(i)];
  return TRUE;
}

namespace {

// The device top-left of a text drawn at a reference point under the DC's alignment.
POINT AlignedOrigin(Dc& dc, Font& font, int x, int y, int width) {
  UINT align = dc.state.text_align;
  const TEXTMETRICA& tm = Metrics(font);
  // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the wider value
  // is compared in full first; testing the single bit first would draw centred text as
  // right-aligned.
  if ((align & TA_CENTER) == TA_CENTER)
    x -= width / 2;
  else if (align & TA_RIGHT)
    x -= width;
  if ((align & TA_BASELINE) == TA_BASELINE)
    y -= tm.tmAscent;
  else if (align & TA_BOTTOM)
    y -= tm.tmHeight;
  return {dc.Dx(x), dc.Dy(y)};
}

}  // namespace

// Fills and clips to the rectangle first, then finds the origin from the total width and the
// alignment, and then draws, either in one piece or character by character when dx gives the
// advances.
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const int* dx) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (options & ~static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED)) {
    Unsupported("ExtTextOutA", "options", options);
    return FALSE;
  }
  if (!text && length > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font& font = CurrentFont(*dc);
  std::string s = Slice(text, static_cast<int>(length));
  // The clip may be narrowed below and is put back at the end. No path returns in between; one
  // added there would leave the DC clipped.
  auto saved_clip = dc->state.clip;
  RECT device{};
  if (rect) {
    device = {dc->Dx(rect->left), dc->Dy(rect->top), dc->Dx(rect->right), dc->Dy(rect->bottom)};
    if (options & ETO_OPAQUE) FillBackground(*dc, device);
    if (options & ETO_CLIPPED) {
      RECT c = device;
      // Clipping can only narrow what the DC already has: a rectangle from 10 to 50 inside a clip
      // from 30 to 100 leaves 30 to 50. With no clip set, the rectangle alone applies.
      if (saved_clip)
        c = {std::max(c.left, saved_clip->left), std::max(c.top, saved_clip->top),
             std::min(c.right, saved_clip->right), std::min(c.bottom, saved_clip->bottom)};
      dc->state.clip = c;
    }
  }
  bool update_cp = dc->state.text_align & TA_UPDATECP;
  // The x and y passed in are ignored in this mode; the text starts at the DC's current position.
  if (update_cp) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  int width = 0;
  std::vector<int> advances;
  // The caller's advances replace the font's, so the width used for alignment and background is
  // their sum.
  if (dx) {
    for (UINT i = 0; i < length; ++i) width += dx[i];
  } else {
    width = TextWidth(font, s);
  }
  POINT origin = AlignedOrigin(*dc, font, x, y, width);
  if (dx) {
    const TEXTMETRICA& tm = Metrics(font);
    // The background is painted once for the whole run and the characters go through DrawTextLine,
    // not OutputLine; a background per character would cover what the one before overhangs.
    if (dc->state.bk_mode == OPAQUE)
      FillBackground(*dc, {origin.x, origin.y, origin.x + width, origin.y + tm.tmHeight});
    int pos = origin.x;
    // Advances of 8, 6 and 10 from an origin of 100 place the characters at 100, 108 and 114, with
    // a width of 24.
    for (UINT i = 0; i < length; ++i) {
      DrawTextLine(*dc, font, pos, origin.y, s.substr(i, 1), PixelFromColor(dc->state.text_color));
      pos += dx[i];
    }
  } else {
    OutputLine(*dc, font, origin.x, origin.y, s);
  }
  // With left-aligned text the next call continues where this one ended.
  if (update_cp) dc->state.position.x += width;
  dc->state.clip = saved_clip;
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
  // Checked before the cast, which would turn -1 into a length of over four billion.
  if (length < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

// DrawTextA.

namespace {

// The flags DrawTextA accepts; a call with any other bit is reported and draws nothing.
constexpr UINT kDrawTextFlags =
    DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK | DT_SINGLELINE | DT_EXPANDTABS |
    DT_NOCLIP | DT_EXTERNALLEADING | DT_CALCRECT | DT_NOPREFIX | DT_INTERNAL | DT_EDITCONTROL |
    DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_NOFULLWIDTHCHARBREAK | DT_HIDEPREFIX;

// One line ready to measure and draw. The underline is an index into this text, after the prefixes
// are gone, and -1 when nothing is marked.
struct Line {
  std::string text;
  int underline = -1;  // index of the character the '&' prefix marks
};

// Removes '&' prefixes: "&&" is a literal '&', "&x" underlines x.
Line StripPrefix(const std::string& text, bool show) {
  Line line;
  // "S&ave && go" becomes "Save & go" with underline 1: the index is the length of the output when
  // the marked character is about to be added.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      // The first marked character keeps the underline. With show false the '&' is still removed
      // but nothing is marked.
      if (text[i] != '&' && show && line.underline < 0)
        line.underline = static_cast<int>(line.text.size());
    } else if (text[i] == '&') {
      continue;  // a trailing '&' shows nothing
    }
    line.text.push_back(text[i]);
  }
  return line;
}

// Measures and draws by the same tab rules, so breaking, alignment and underlines match what is
// drawn. tab_width must be above 0, as it is divided by, and the font must outlive this object.
struct Layouter {
  Font& font;
  bool expand_tabs;
  int tab_width;

  // Width of a text whose tabs (when expanded) move to the next stop.
  int Width(const std::string& text) const {
    if (!expand_tabs || text.find('\t') == std::string::npos) return TextWidth(font, text);
    int x = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = text.find('\t', start);
      x += TextWidth(font, text.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) return x;
      // A tab always moves on, even from a stop: with stops every 48 pixels, 50 goes to 96 and so
      // does 48.
      x = (x / tab_width + 1) * tab_width;
      start = tab + 1;
    }
  }
  // Draws text with its tabs expanded; answers the x position after each character.
  void Draw(Dc& dc, int x, int y, const std::string& text) const {
    if (!expand_tabs || text.find('\t') == std::string::npos) {
      OutputLine(dc, font, x, y, text);
      return;
    }
    // Counted from the start of the line and not from the device's edge, so the stops fall where
    // Width puts them.
    int pos = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = text.find('\t', start);
      std::string part = text.substr(start, tab == std::string::npos ? tab : tab - start);
      OutputLine(dc, font, x + pos, y, part);
      pos += TextWidth(font, part);
      if (tab == std::string::npos) return;
      pos = (pos / tab_width + 1) * tab_width;
      start = tab + 1;
    }
  }
};

// Breaks a paragraph into lines no wider than width at spaces; a longer word stays whole.
std::vector<Line> WordBreak(const Layouter& l, const Line& paragraph, int width) {
  std::vector<Line> lines;
  const std::string& t = paragraph.text;
  auto word_end = [&](std::size_t from) {
    std::size_t e = t.find(' ', from);
    return e == std::string::npos ? t.size() : e;
  };
  auto skip_spaces = [&](std::size_t from) {
    while (from < t.size() && t[from] == ' ') ++from;
    return from;
  };
  std::size_t start = 0;
  while (true) {
    // Taking the first word unmeasured also means each pass moves forward, so the loop ends even
    // when width is 0 or negative.
    std::size_t end = word_end(start);  // the first word always stays on its line
    std::size_t next = skip_spaces(end);
    while (next < t.size()) {
      std::size_t candidate = word_end(next);
      // Measures the whole stretch from the line's start, inner spaces included. At 10 pixels a
      // character and a width of 55, "aa bb cc" breaks after "aa bb" (50), as all of it needs 80.
      if (l.Width(t.substr(start, candidate - start)) > width) break;
      end = candidate;
      next = skip_spaces(end);
    }
    Line line{t.substr(start, end - start), -1};
    int u = paragraph.underline;
    // The mark goes to the one line that holds its character, counted from that line's start:
    // index 6 on a line starting at 6 becomes 0.
    if (u >= static_cast<int>(start) && u < static_cast<int>(end))
      line.underline = u - static_cast<int>(start);
    lines.push_back(line);
    // Tested after the push, so an empty paragraph still yields one empty line and keeps its
    // height. Spaces at a break are dropped.
    if (next >= t.size()) break;
    start = next;
  }
  return lines;
}

// Cuts from the end until the text fits with its dots: at 10 pixels a character and a width of 60,
// "abcdefgh" becomes "abc...". If the dots alone are too wide they stay anyway.
void Ellipsize(const Layouter& l, Line& line, int width) {
  if (l.Width(line.text) <= width) return;
  std::string base = line.text;
  while (!base.empty() && l.Width(base + "...") > width) base.pop_back();
  line.text = base + "...";
  // The marked character was cut off, and its index would now point at a dot.
  if (line.underline >= static_cast<int>(base.size())) line.underline = -1;
}

}  // namespace

// Splits the text into paragraphs, strips prefixes, breaks and shortens the lines, and then either
// reports the size or draws them. Returns the height in logical units, or 0 on failure.
int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  std::lock_guard lock(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  if (!rect || (!text && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (format & ~kDrawTextFlags) {
    Unsupported("DrawTextA", "format", format & ~kDrawTextFlags);
    return 0;
  }
  Font& font = CurrentFont(*dc);
  const TEXTMETRICA& tm = Metrics(font);
  // Tab stops stand eight average characters apart; the lower bound of 1 keeps the division in
  // Layouter valid.
  Layouter layouter{font, (format & DT_EXPANDTABS) != 0, std::max<int>(1, 8 * tm.tmAveCharWidth)};
  std::string all = Slice(text, length);
  // Without DT_EXPANDTABS tabs take no room, so they are removed before anything is measured.
  if (!(format & DT_EXPANDTABS)) all.erase(std::remove(all.begin(), all.end(), '\t'), all.end());
  int line_height = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int width = rect->right - rect->left;

  // Paragraphs: one line with DT_SINGLELINE (line ends dropped), else split at CR, LF, CR LF.
  std::vector<std::string> paragraphs;
  // Here "a\r\nb" becomes the single line "ab".
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : all)
      if (c != '\r' && c != '\n') one.push_back(c);
    paragraphs.push_back(one);
  } else {
    std::string current;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\r' || all[i] == '\n') {
        paragraphs.push_back(current);
        current.clear();
        if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      } else {
        current.push_back(all[i]);
      }
    }
    // Always added, so there is at least one paragraph, and a line end at the end of the text
    // counts as one more, empty line.
    paragraphs.push_back(current);
  }

  std::vector<Line> lines;
  for (const std::string& p : paragraphs) {
    // Stripped before breaking, so the '&' signs do not count towards the widths.
    Line stripped =
        (format & DT_NOPREFIX) ? Line{p, -1} : StripPrefix(p, !(format & DT_HIDEPREFIX));
    // DT_SINGLELINE wins when both flags are given.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      for (Line& l : WordBreak(layouter, stripped, width)) lines.push_back(l);
    } else {
      lines.push_back(stripped);
    }
  }
  // Applied after breaking, so a single word too long for the width, which WordBreak leaves whole,
  // is shortened too. All three flags cut at the end of the line.
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
    for (Line& l : lines) Ellipsize(layouter, l, width);

  int total = static_cast<int>(lines.size()) * line_height;
  // Only the right and bottom edges change, and it returns before the clip is touched or anything
  // is drawn. The result can be wider than the rectangle passed in.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, layouter.Width(l.text));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }

  int y = rect->top;
  // Vertical placement applies to single lines only: a 16 pixel line centred in a height of 30
  // starts 7 below the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - line_height;
  }
  // IntersectClipRect narrows the DC's clip for the drawing; it is restored after the last line.
  auto saved_clip = dc->state.clip;
  if (!(format & DT_NOCLIP))
    IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int w = layouter.Width(l.text);
    int x = rect->left;
    // A line wider than the rectangle gives a negative offset: 120 in 100 starts 10 to the left,
    // so the excess is shared by both sides.
    if (format & DT_CENTER)
      x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    int top = y + static_cast<int>(i) * line_height;
    layouter.Draw(*dc, dc->Dx(x), dc->Dy(top), l.text);
    if (l.underline >= 0) {
      // The underline runs between the widths of the text before and through the marked character:
      // in "Save" at 10 pixels each, index 1 gives 10 to 20. Measuring through Width takes tabs
      // into account.
      int from = l.underline == 0 ? 0 : layouter.Width(l.text.substr(0, l.underline));
      int to = layouter.Width(l.text.substr(0, l.underline + 1));
      Paint ink;
      ink.color = PixelFromColor(dc->state.text_color);
      int base = dc->Dy(top) + tm.tmAscent + 1;
      PaintRect(*dc, {dc->Dx(x + from), base, dc->Dx(x + to), base + 1}, ink);
    }
  }
  dc->state.clip = saved_clip;
  // For a centred or bottom-aligned line the result runs from the rectangle's top to the text's
  // bottom: an offset of 7 and a 16 pixel line give 23. Otherwise it is the height of the lines
  // alone.
  int drawn = y - rect->top + total;
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? drawn : total;
}
