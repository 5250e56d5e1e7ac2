/*
 * Checks the owner-drawn button by its pixels and its answers to window messages. Each test
 * subclasses a plain system button inside a parent window, puts it into a state through setters or
 * simulated input, and where the look matters renders the parent to a PNG that is read back and
 * sampled. The parents are borderless popups, so picture coordinates equal client coordinates,
 * while mouse input takes screen coordinates. After simulated mouse input the messages must be
 * pumped before rendering, or the button has not yet reacted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formserver/controls/CButtonEx.h"
#include "platform/controls/control_base.h"
#include "platform/controls/ui_actions.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/window_surface.h"
#include "platform/testing/sandbox.h"
#include "platform/window/input.h"

namespace input = platform::input;

namespace {

struct Rgb {
  int r, g, b;
  // Together with the stream operator below, this lets EXPECT_EQ compare colours and print both
  // when they differ.
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
Rgb Sys(int index) {
  const COLORREF c = ::GetSysColor(index);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// A 16 x 16 icon of one opaque colour.
HICON SolidIcon(COLORREF colour) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<DWORD*>(bits);
  // A COLORREF keeps red in its low byte, a 32-bit DIB pixel keeps blue there, so the channels are
  // swapped: RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000. The top byte is the alpha, 255
  // for opaque.
  for (int i = 0; i < 256; ++i)
    px[i] = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  // One bit per pixel, 32 bytes in all. A zero bit in an icon's mask means the pixel is drawn.
  std::vector<BYTE> zeros(16 * 16 / 8, 0);
  HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, zeros.data());
  ICONINFO icon{TRUE, 8, 8, mask, colour_bitmap};
  // CreateIconIndirect copies both bitmaps, so they can be deleted right away. The icon itself
  // belongs to the caller.
  HICON made = ::CreateIconIndirect(&icon);
  ::DeleteObject(mask);
  ::DeleteObject(colour_bitmap);
  return made;
}

class ButtonExTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    // Hover and press tests depend on the pointer and button state, so it is reset before the
    // window exists.
    input::ResetForTesting();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "Composer", WS_POPUP | WS_VISIBLE, 100, 100, 240, 60,
                                 nullptr, nullptr));
    ::SetActiveWindow(parent_.m_hWnd);
  }
  // A push button (with the extra style bits) at 10,10 of 100 x 30, subclassed.
  void Make(CButtonEx& button, int id, DWORD style, int x = 10, const char* caption = "Send") {
    // The window starts as an ordinary system button and is attached afterwards, so the style and
    // caption are already set when CButtonEx takes over. The id travels in the menu parameter, as
    // it does for child windows.
    HWND raw = ::CreateWindowExA(
        0, WC_BUTTONA, caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, 10, 100, 30,
        parent_.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(button.SubclassWindow(raw));
  }
  // Goes through a file so that the picture also remains as a test artefact. If loading fails, an
  // empty picture is returned, on which At answers -1 values instead of reading beyond the data.
  platform::Picture Render(const std::string& name) {
    const std::string path = platform::testing::ScopedSandbox::ArtefactPath(name);
    EXPECT_TRUE(platform::RenderWindowToPng(parent_.m_hWnd, path));
    auto picture = platform::Picture::LoadFile(path);
    EXPECT_TRUE(picture);
    return picture ? *picture : platform::Picture();
  }
  static Rgb At(const platform::Picture& p, int x, int y) {
    // No real channel is negative, so a point outside the picture cannot match an expected colour.
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return {-1, -1, -1};
    const BYTE* px = p.rgba().data() + (static_cast<size_t>(y) * p.width() + x) * 4;
    return {px[0], px[1], px[2]};
  }
  // The first column of the row that has the colour, or -1.
  static int FirstColumn(const platform::Picture& p, int y, Rgb colour) {
    for (int x = 0; x < p.width(); ++x)
      if (At(p, x, y) == colour) return x;
    return -1;
  }
  static int FirstRow(const platform::Picture& p, int x, Rgb colour) {
    for (int y = 0; y < p.height(); ++y)
      if (At(p, x, y) == colour) return y;
    return -1;
  }
  // In screen coordinates, as the input functions need them: the button at 10,10 in a parent at
  // 100,100 has its centre at 160,125.
  POINT Centre(const CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    return {r.left + r.Width() / 2, r.top + r.Height() / 2};
  }
  void Pump() { platform::ui::Pump(parent_.m_hWnd); }

  CWnd parent_;
};

TEST_F(ButtonExTest, FlatButtonRaisesOnHoverAndSinksWithItsContentWhenPressed) {
  CButtonEx button;
  Make(button, 10, BS_PUSHBUTTON);
  ASSERT_EQ(button.SetIcons(SolidIcon(RGB(255, 0, 0)), nullptr), 0u);
  button.SetFlatFocus(FALSE);
  button.SetFlat(TRUE);
  const Rgb red{255, 0, 0}, face = Sys(COLOR_BTNFACE);

  auto away = Render("button_flat_away.png");
  // The samples are the button's outermost corners: 10,10 at the top left and 10 + 100 - 1, 10 +
  // 30 - 1 at the bottom right.
  EXPECT_EQ(At(away, 10, 10), face);
  EXPECT_EQ(At(away, 109, 39), face);
  // Row 25 is the button's vertical middle and column 15 runs through the icon, so the first red
  // pixel on each gives the icon's left and top edge: 13 and 17.
  const int icon_x = FirstColumn(away, 25, red), icon_y = FirstRow(away, 15, red);
  EXPECT_EQ(icon_x, 10 + 3);
  EXPECT_EQ(icon_y, 10 + (30 - 16) / 2);

  ASSERT_TRUE(input::MouseMove(Centre(button)));
  Pump();
  auto hovered = Render("button_flat_hovered.png");
  // Light at the top left and shadow at the bottom right read as raised; the pressed state below
  // swaps the two.
  EXPECT_EQ(At(hovered, 10, 10), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(At(hovered, 109, 39), Sys(COLOR_BTNSHADOW));

  ASSERT_TRUE(input::MouseDown(input::Button::kLeft, Centre(button)));
  Pump();
  auto pressed = Render("button_flat_pressed.png");
  EXPECT_EQ(At(pressed, 10, 10), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(At(pressed, 109, 39), Sys(COLOR_BTNHIGHLIGHT));
  // The content moves one pixel right and down with the press, to 14 and 18.
  EXPECT_EQ(FirstColumn(pressed, 25, red), icon_x + 1);
  EXPECT_EQ(FirstRow(pressed, 15, red), icon_y + 1);
  ASSERT_TRUE(input::MouseUp(input::Button::kLeft, Centre(button)));
  Pump();

  // This is client point 200,50: still inside the 240 x 60 parent, but beyond the button's right
  // edge at 110.
  ASSERT_TRUE(input::MouseMove(POINT{100 + 200, 100 + 50}));  // off the button
  Pump();
  auto left = Render("button_flat_left.png");
  EXPECT_EQ(At(left, 10, 10), face);
}

TEST_F(ButtonExTest, RaisedFocusedButtonHasABlackFrameAndAFocusRectangle) {
  CButtonEx button;
  Make(button, 10, BS_PUSHBUTTON, 10, "");
  button.SetFlat(FALSE);
  button.SetFocus();
  auto focused = Render("button_raised_focused.png");
  EXPECT_EQ(At(focused, 10, 10), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(focused, 109, 39), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(focused, 11, 11), Sys(COLOR_BTNHIGHLIGHT));  // the raised edge inside the frame
  int dots = 0;
  // A focus rectangle is drawn in alternating pixels, so about half of the 92 columns should
  // differ from the face colour. The limit of 20 leaves a wide margin.
  for (int x = 14; x < 106; ++x) dots += At(focused, x, 14) != Sys(COLOR_BTNFACE);
  EXPECT_GT(dots, 20) << "no focus rectangle 3 pixels inside";

  ::SetFocus(parent_.m_hWnd);
  auto plain = Render("button_raised.png");
  EXPECT_EQ(At(plain, 10, 10), Sys(COLOR_BTNHIGHLIGHT));  // no frame without the focus
}

TEST_F(ButtonExTest, CheckBoxModeTogglesOnEachClickAndStaysPressedWhileChecked) {
  CButtonEx button;
  // The mode comes from the style the window has when it is subclassed; no setter is called.
  Make(button, 10, BS_CHECKBOX);
  EXPECT_TRUE(button.IsCheckBoxMode());
  button.SetFlat(FALSE);
  EXPECT_EQ(button.GetCheck(), 0);
  platform::ui::Click(parent_.m_hWnd, button.m_hWnd);
  EXPECT_EQ(button.GetCheck(), 1);
  auto checked = Render("button_checked.png");
  EXPECT_EQ(At(checked, 11, 11), Sys(COLOR_BTNSHADOW));  // pressed: the shadow frame
  platform::ui::Click(parent_.m_hWnd, button.m_hWnd);
  EXPECT_EQ(button.GetCheck(), 0);
  auto unchecked = Render("button_unchecked.png");
  EXPECT_EQ(At(unchecked, 11, 11), Sys(COLOR_BTNHIGHLIGHT));
  // The mode knows two states, so the indeterminate value 2 is stored as 1.
  button.SetCheck(BST_INDETERMINATE);
  EXPECT_EQ(button.GetCheck(), 1);

  CButtonEx plain;
  Make(plain, 11, BS_PUSHBUTTON, 120);
  plain.SetCheck(BST_CHECKED);  // only in check-box mode
  EXPECT_EQ(plain.GetCheck(), 0);
}

TEST_F(ButtonExTest, GreyCopyShowsWhileAwayAndTheColourIconWhileHovered) {
  CButtonEx button;
  // Without a caption the icon sits in the middle of the button, so its centre, 60,25, is a pixel
  // of the icon. With a caption it would be at the left edge.
  Make(button, 10, BS_PUSHBUTTON, 10, "");
  // The special second argument asks for a grey copy made from the first icon in place of a
  // separate one.
  ASSERT_EQ(button.SetIcons(SolidIcon(RGB(255, 0, 0)), BTNEX_GRAY_ICON), 0u);
  const Rgb grey{76, 76, 76};  // trunc(0.299 * 255)
  auto away = Render("button_grey_icon.png");
  EXPECT_EQ(At(away, 60, 25), grey);
  ASSERT_TRUE(input::MouseMove(Centre(button)));
  Pump();
  auto hovered = Render("button_colour_icon.png");
  EXPECT_EQ(At(hovered, 60, 25), (Rgb{255, 0, 0}));
}

TEST_F(ButtonExTest, GreyscaleIconIsVisibleThoughItsColourBitmapCarriesNoAlpha) {
  HICON colour = SolidIcon(RGB(0, 0, 255));
  HICON grey = CButtonEx::CreateGrayscaleIcon(colour);
  ASSERT_NE(grey, nullptr);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HDC screen = ::GetDC(nullptr);
  // The bitmap is made from the screen's context because a new memory context holds a monochrome
  // bitmap, and one compatible with it would have no colours.
  HBITMAP canvas = ::CreateCompatibleBitmap(screen, 16, 16);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(dc, canvas);
  RECT all{0, 0, 16, 16};
  HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
  ::FillRect(dc, &all, white);
  ::DeleteObject(white);
  // With zero for both sizes and no DI_DEFAULTSIZE flag, the icon is drawn at its own size.
  ASSERT_TRUE(::DrawIconEx(dc, 0, 0, grey, 0, 0, 0, nullptr, DI_NORMAL));
  // Had the missing alpha been taken as fully transparent, this pixel would still be white.
  EXPECT_EQ(::GetPixel(dc, 8, 8), RGB(29, 29, 29));  // trunc(0.114 * 255), drawn opaque
  ::SelectObject(dc, old);
  ::DeleteObject(canvas);
  ::DeleteDC(dc);
  ::DestroyIcon(grey);
  ::DestroyIcon(colour);
  EXPECT_EQ(CButtonEx::CreateGrayscaleIcon(nullptr), nullptr);
}

TEST_F(ButtonExTest, TooltipSetTwiceKeepsOneToolWithTheNewText) {
  CButtonEx button;
  Make(button, 10, BS_PUSHBUTTON);
  // A null text must not create the tooltip window; the first real text does.
  button.SetTooltipText(nullptr);
  EXPECT_EQ(button.GetToolTipWindow(), nullptr);
  button.SetTooltipText("Send the message");
  button.SetTooltipText("Send now");
  ASSERT_NE(button.GetToolTipWindow(), nullptr);
  EXPECT_EQ(::SendMessageA(button.GetToolTipWindow(), TTM_GETTOOLCOUNT, 0, 0), 1);
  char text[80] = {};
  TOOLINFOA tool{};
  // The tooltip control finds a tool by window and id together, so both must match what the button
  // registered, or no text comes back.
  tool.cbSize = sizeof(tool);
  tool.hwnd = button.m_hWnd;
  tool.uId = 1;
  tool.lpszText = text;
  ::SendMessageA(button.GetToolTipWindow(), TTM_GETTEXTA, sizeof(text),
                 reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(text, "Send now");
}

TEST_F(ButtonExTest, DisabledButtonGivesItsFocusOnAndEngravesItsCaption) {
  CButtonEx button, next;
  Make(button, 10, BS_PUSHBUTTON, 10, "Send");
  Make(next, 11, BS_PUSHBUTTON, 120, "Other");
  button.SetFocus();
  ASSERT_EQ(::GetFocus(), button.m_hWnd);
  // The focus has to go to the next sibling with a tab stop, since a disabled window that kept it
  // would leave the keyboard without a target.
  button.EnableWindow(FALSE);
  EXPECT_EQ(::GetFocus(), next.m_hWnd);
  button.EnableWindow(TRUE);
  CButtonEx third;
  Make(third, 12, BS_PUSHBUTTON, 230, "Third");
  third.EnableWindow(FALSE);  // it has no focus to give: the focus stays where it is
  EXPECT_EQ(::GetFocus(), next.m_hWnd);
  button.EnableWindow(FALSE);

  auto picture = Render("button_disabled.png");
  // An engraved caption is made of a highlight and a shadow copy of the text, so both colours must
  // appear and the normal text colour must not. The scans stay two pixels inside the button so
  // that its edges are not counted.
  bool highlight = false, shadow = false;
  for (int y = 12; y < 38; ++y)
    for (int x = 12; x < 108; ++x) {
      highlight = highlight || At(picture, x, y) == Sys(COLOR_BTNHIGHLIGHT);
      shadow = shadow || At(picture, x, y) == Sys(COLOR_BTNSHADOW);
    }
  EXPECT_TRUE(highlight && shadow) << "the caption is not engraved";
  bool text = false;
  for (int y = 12; y < 38; ++y)
    for (int x = 12; x < 108; ++x) text = text || At(picture, x, y) == Sys(COLOR_BTNTEXT);
  EXPECT_FALSE(text);
}

TEST_F(ButtonExTest, DefaultButtonStyleFollowsTheDialogManager) {
  CButtonEx button;
  Make(button, 10, BS_DEFPUSHBUTTON);
  EXPECT_TRUE(button.IsDefaultButton());
  // The button type is a single field in the style, so owner-draw displaces the default-button
  // type there. The default state must therefore be kept separately and reported through
  // IsDefaultButton and WM_GETDLGCODE.
  EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_NE(button.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON, 0);
  // The dialog manager sends this when the default moves to another button. Applied as it stands,
  // it would replace the owner-draw type and the button would lose its own painting.
  button.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_FALSE(button.IsDefaultButton());
  EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_NE(button.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON, 0);
}

// A parent that paints itself in one colour.
class CColourParent : public CWnd {
 public:
  // Read at each paint, so a change shows once the window is invalidated.
  COLORREF colour = RGB(0, 128, 0);

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, colour);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourParent, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(ButtonExTest, TransparentButtonShowsTheParentAndCapturesItAgainAfterAColourChange) {
  CColourParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Page", WS_POPUP | WS_VISIBLE, 100, 200, 200, 60, nullptr,
                              nullptr));
  HWND raw = ::CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30,
                               parent.m_hWnd, reinterpret_cast<HMENU>(10), nullptr, nullptr);
  CButtonEx button;
  ASSERT_TRUE(button.SubclassWindow(raw));
  button.SetFlatFocus(FALSE);
  // The argument does not turn transparency off: the checks below still expect the parent's
  // colour.
  button.SetTransparent(FALSE);
  auto render = [&](const char* name) {
    const std::string path = platform::testing::ScopedSandbox::ArtefactPath(name);
    EXPECT_TRUE(platform::RenderWindowToPng(parent.m_hWnd, path));
    return platform::Picture::LoadFile(path).value_or(platform::Picture());
  };
  EXPECT_EQ(At(render("transparent_green.png"), 60, 25), (Rgb{0, 128, 0}));
  parent.colour = RGB(0, 0, 200);
  parent.Invalidate();
  button.Invalidate();
  // Both windows were invalidated, yet the button still shows green, because it paints the
  // background it captured earlier and does not ask the parent again.
  EXPECT_EQ(At(render("transparent_cached.png"), 60, 25), (Rgb{0, 128, 0}));  // the cache
  // A system colour change discards the capture, so the next paint fetches the parent's present
  // colour.
  button.SendMessage(WM_SYSCOLORCHANGE);
  EXPECT_EQ(At(render("transparent_blue.png"), 60, 25), (Rgb{0, 0, 200}));
}

TEST_F(ButtonExTest, EveryLookRendersSideBySide) {
  // Five buttons of 100 pixels at a pitch of 110 end at 545, so the parent is widened from 240 to
  // 560.
  ASSERT_TRUE(parent_.SetWindowPos(nullptr, 100, 100, 560, 60, SWP_NOZORDER));
  CButtonEx flat, hovered, raised, checked, disabled;
  Make(flat, 10, BS_PUSHBUTTON, 5, "Flat");
  Make(hovered, 11, BS_PUSHBUTTON, 115, "Hovered");
  Make(raised, 12, BS_PUSHBUTTON, 225, "Raised");
  Make(checked, 13, BS_CHECKBOX, 335, "Checked");
  Make(disabled, 14, BS_PUSHBUTTON, 445, "Disabled");
  for (CButtonEx* b : {&flat, &hovered, &raised, &checked, &disabled})
    b->SetIcons(SolidIcon(RGB(31, 95, 168)), BTNEX_GRAY_ICON);
  raised.SetFlat(FALSE);
  checked.SetFlat(FALSE);
  checked.SetCheck(BST_CHECKED);
  disabled.EnableWindow(FALSE);
  raised.SetFocus();
  ASSERT_TRUE(input::MouseMove(Centre(hovered)));
  Pump();
  // No pixels are compared here; the picture is kept so that the looks can be judged by eye.
  Render("button_looks.png");
}

}  // namespace
